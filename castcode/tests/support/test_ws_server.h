#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace castcode_test {

// A WebSocket server on 127.0.0.1 (ephemeral port) standing in for the cast-code server.
// It runs its loop on its own thread, started by the constructor and joined by the destructor.
class TestWsServer {
 public:
  struct Frame {
    int connection;  // 1 for the first connection, 2 for the next, ...
    std::string text;
    // Stamped by the server's loop, so a busy test thread that takes the frame late does not skew intervals.
    std::chrono::steady_clock::time_point arrived;
  };
  struct CloseInfo {
    int code;
    std::string reason;
  };

  TestWsServer();
  ~TestWsServer();
  TestWsServer(const TestWsServer&) = delete;
  TestWsServer& operator=(const TestWsServer&) = delete;

  std::string uri() const;

  // The next frame the client sent, in arrival order; nullopt when none arrives in time.
  std::optional<Frame> nextFrame(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The next frame whose "cmd" is `cmd`, skipping others (heartbeats, for one).
  std::optional<Frame> nextFrameWithCmd(const std::string& cmd,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Sends to the latest connection.
  void send(const std::string& text, bool binary = false);
  // Closes the latest connection from the server side.
  void closeLatest();
  int connectionCount() const;
  // The close status the client sent on its latest connection, once that connection has closed.
  std::optional<CloseInfo> waitClientClose(std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace castcode_test
