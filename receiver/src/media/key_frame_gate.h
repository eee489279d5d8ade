#pragma once

#include <cstdint>
#include <functional>

namespace ovix_receivers::media {

// Keeps a player's encoded video decodable after a packet was lost to a full queue:
// from then on only a key frame is let through, and the sender is asked for one, again
// every kRequestIntervalMs while none has come. Used by the one thread that pushes video.
class KeyFrameGate {
 public:
  static constexpr int64_t kRequestIntervalMs = 500;
  using Request = std::function<void()>;

  explicit KeyFrameGate(Request request) : request_(std::move(request)) {}

  // Whether a pushed packet may be queued. While waiting, a packet that is no key frame
  // is dropped (counted) and renews the request when the last one is old enough; a key
  // frame ends the wait.
  bool admit(bool key_frame, int64_t now_ms);
  // The queue refused a packet that is no key frame: start waiting and ask at once.
  void start_waiting(int64_t now_ms);

  bool waiting() const { return waiting_; }
  // Packets dropped since the wait began (the refused one included).
  uint64_t dropped() const { return dropped_; }

 private:
  void ask(int64_t now_ms);

  Request request_;
  bool waiting_ = false;
  uint64_t dropped_ = 0;
  int64_t last_request_ms_ = 0;
};

}  // namespace ovix_receivers::media
