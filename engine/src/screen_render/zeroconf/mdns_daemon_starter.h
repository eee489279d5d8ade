#pragma once
// Runs the outside responder start on a thread of its own and reports its
// actual result; the thread is joined here, never left behind.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class MdnsDaemonStarter {
 public:
  using Call = std::function<int32_t()>;

  MdnsDaemonStarter(Call start, Call stop);
  ~MdnsDaemonStarter();
  MdnsDaemonStarter(const MdnsDaemonStarter&) = delete;
  MdnsDaemonStarter& operator=(const MdnsDaemonStarter&) = delete;

  // The start's result, or nothing when it has not returned within `wait`;
  // a start still running is waited for again rather than started twice.
  std::optional<int32_t> start(std::chrono::milliseconds wait);
  // Waits for a running start, then calls the stop.
  void stop();

 private:
  struct Run {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int32_t result = 0;
  };

  std::optional<int32_t> waitFor(Run& run, std::chrono::milliseconds wait);
  std::optional<int32_t> waitAndJoin(std::chrono::milliseconds wait);
  void join();

  Call start_;
  Call stop_;
  std::shared_ptr<Run> current_;
  std::thread thread_;
};
