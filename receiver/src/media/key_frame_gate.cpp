#include "media/key_frame_gate.h"

namespace ovix_receivers::media {

bool KeyFrameGate::admit(bool key_frame, int64_t now_ms) {
  if (!waiting_) return true;
  if (key_frame) {
    waiting_ = false;
    return true;
  }
  ++dropped_;
  if (now_ms - last_request_ms_ >= kRequestIntervalMs) ask(now_ms);
  return false;
}

void KeyFrameGate::start_waiting(int64_t now_ms) {
  waiting_ = true;
  dropped_ = 1;
  ask(now_ms);
}

void KeyFrameGate::ask(int64_t now_ms) {
  last_request_ms_ = now_ms;
  if (request_) request_();
}

}  // namespace ovix_receivers::media
