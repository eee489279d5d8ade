#pragma once
// Shared pieces of the transport tests: running work on the reactor thread, loopback
// sockets for the peer side, and a capture of the engine's log lines.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/logger.h"
#include "framework/function_event.h"
#include "framework/io_thread.h"
#include "support/log_capture.h"

namespace transport_test {

using namespace std::chrono_literals;

constexpr uint32_t kLoopback = INADDR_LOOPBACK;  // host order, as the acceptors take it

// Runs fn on the reactor thread and waits for its result.
template <class F>
auto runOn(cm::IOThread& thread, F fn) -> decltype(fn()) {
  using R = decltype(fn());
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  std::future<R> result = task->get_future();
  if (thread.postEvent(new cm::FunctionEvent([task] { (*task)(); })) != 0) {
    ADD_FAILURE() << "reactor thread refused the work";
    throw std::runtime_error("not posted");
  }
  if (result.wait_for(5s) != std::future_status::ready) {
    ADD_FAILURE() << "reactor thread did not run the work";
    throw std::runtime_error("timeout");
  }
  return result.get();
}

// Polls a condition evaluated on the reactor thread.
inline bool eventually(cm::IOThread& thread, const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = 3000ms) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (runOn(thread, condition)) return true;
    std::this_thread::sleep_for(2ms);
  }
  return runOn(thread, condition);
}

inline sockaddr_in loopbackAddress(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

inline uint16_t localPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// A port that was free a moment ago on 127.0.0.1.
inline uint16_t freePort(int type) {
  int fd = socket(AF_INET, type, 0);
  sockaddr_in addr = loopbackAddress(0);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  uint16_t port = localPort(fd);
  close(fd);
  return port;
}

// The peer's socket; blocking, with receive timeouts so a failing test never hangs.
class PeerSocket {
 public:
  explicit PeerSocket(int type) : fd_(socket(AF_INET, type, 0)) {
    timeval tv{2, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  }
  ~PeerSocket() { closeNow(); }
  PeerSocket(const PeerSocket&) = delete;
  PeerSocket& operator=(const PeerSocket&) = delete;

  int fd() const { return fd_; }
  uint16_t port() const { return localPort(fd_); }
  bool connectTo(uint16_t port) {
    sockaddr_in addr = loopbackAddress(port);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  bool bindLoopback(uint16_t port = 0) {
    sockaddr_in addr = loopbackAddress(port);
    return ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  void sendAll(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      ASSERT_GT(n, 0);
      done += static_cast<size_t>(n);
    }
  }
  void sendTo(uint16_t port, const std::string& bytes) {
    sockaddr_in addr = loopbackAddress(port);
    ASSERT_EQ(::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)),
              static_cast<ssize_t>(bytes.size()));
  }
  // Reads until `count` bytes arrived or the peer went quiet.
  std::string readBytes(size_t count) {
    std::string out;
    std::vector<char> buf(65536);
    while (out.size() < count) {
      ssize_t n = ::recv(fd_, buf.data(), std::min(buf.size(), count - out.size()), 0);
      if (n <= 0) break;
      out.append(buf.data(), static_cast<size_t>(n));
    }
    return out;
  }
  std::string readDatagram() {
    std::vector<char> buf(70000);
    ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    return n < 0 ? std::string("<none>") : std::string(buf.data(), static_cast<size_t>(n));
  }
  // True when nothing arrives within the wait.
  bool quietFor(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(wait.count())) == 0;
  }
  void closeNow() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The engine's log lines from the start of a test, over the shared capture of the test
// support library (one for the process, since the reactor thread may log at any moment).
class LogCapture {
 public:
  static LogCapture& start() {
    static LogCapture capture;
    test_support::LogCapture::instance().clear();
    return capture;
  }
  std::vector<std::string> containing(const std::string& needle) {
    std::vector<std::string> out;
    for (const test_support::LogLine& line : test_support::LogCapture::instance().lines()) {
      if (line.text.find(needle) != std::string::npos) out.push_back(line.text);
    }
    return out;
  }

 private:
  LogCapture() = default;
};

}  // namespace transport_test
