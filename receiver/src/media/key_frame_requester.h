#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace ovix_receivers::media {

// A player's one way to ask its sender for a key frame, shared by the thread that pushes
// video and the decoding thread: between them at most one request goes out per
// kIntervalMs, however often either asks.
class KeyFrameRequester {
 public:
  static constexpr int64_t kIntervalMs = 500;
  using Request = std::function<void()>;
  using Clock = std::function<int64_t()>;

  // `request` empty: the protocol cannot ask. `now_ms` empty: the steady clock.
  KeyFrameRequester(Request request, Clock now_ms);

  // Sends a request unless one went out less than kIntervalMs ago.
  void ask();

 private:
  int64_t now_ms() const;

  const Request request_;
  const Clock now_ms_;
  std::mutex mutex_;
  bool asked_ = false;
  int64_t last_request_ms_ = 0;
};

}  // namespace ovix_receivers::media
