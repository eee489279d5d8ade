#pragma once

#include <cstdint>

namespace ovix_receivers::media {

class KeyFrameRequester;

// Keeps encoded video decodable after a packet was lost: from then on only a key frame is
// let through, and the sender is asked for one, again whenever the requester allows while
// none has come. Used by one thread; the requester may be shared.
class KeyFrameGate {
 public:
  explicit KeyFrameGate(KeyFrameRequester* requester = nullptr) : requester_(requester) {}

  // Whether a packet may pass. While waiting, a packet that is no key frame is dropped
  // (counted) and renews the request; a key frame ends the wait.
  bool admit(bool key_frame);
  // A packet that is no key frame was lost: start waiting and ask (the requester keeps its
  // spacing, so a request just made by another user is not repeated).
  void start_waiting();

  bool waiting() const { return waiting_; }
  // Packets dropped since the wait began (the lost one included).
  uint64_t dropped() const { return dropped_; }

 private:
  void ask();

  KeyFrameRequester* requester_;
  bool waiting_ = false;
  uint64_t dropped_ = 0;
};

}  // namespace ovix_receivers::media
