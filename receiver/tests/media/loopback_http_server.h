#pragma once
// A one-file HTTP server on 127.0.0.1 (an ephemeral port) for the demuxer's URL sources;
// it can stop sending after a number of bytes to stand for a stalled sender.

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace media_test {

class LoopbackHttpServer {
 public:
  // `stall_after`: bytes of the body sent before the server goes silent (0 = all).
  // `hang_up`: close the connection at that point instead of going silent.
  explicit LoopbackHttpServer(std::vector<char> body, size_t stall_after = 0, bool hang_up = false);
  ~LoopbackHttpServer();

  std::string url(const std::string& path = "/media.mp4") const;
  int requests() const { return requests_; }

 private:
  void serve();

  std::vector<char> body_;
  size_t stall_after_;
  bool hang_up_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

std::vector<char> read_file(const std::string& path);

}  // namespace media_test
