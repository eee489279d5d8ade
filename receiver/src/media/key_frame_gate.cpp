/*
 * Holds back video packets after a loss until a key frame arrives, requesting one at each drop.
 */
#include "media/key_frame_gate.h"

#include "media/key_frame_requester.h"

namespace ovix_receivers::media {

bool KeyFrameGate::admit(bool key_frame) {
  if (!waiting_) return true;
  if (key_frame) {
    // dropped_ is kept, so the count can still be read once the wait is over.
    waiting_ = false;
    return true;
  }
  ++dropped_;
  ask();
  return false;
}

void KeyFrameGate::start_waiting() {
  waiting_ = true;
  dropped_ = 1;
  ask();
}

void KeyFrameGate::ask() {
  if (requester_) requester_->ask();
}

}  // namespace ovix_receivers::media
