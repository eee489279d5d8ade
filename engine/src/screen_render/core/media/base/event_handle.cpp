/*
 * Blocks threads until a flag is set, with the flag guarded by the mutex and rechecked after each
 * wakeup.
 */
#include "core/media/base/event_handle.h"

#include <chrono>

EventHandle::EventHandle(bool manual_reset, bool initially_signalled)
    : manual_reset_(manual_reset), signalled_(initially_signalled) {}

void EventHandle::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
  }
  if (manual_reset_) {
    cond_.notify_all();
  } else {
    // One waiter is enough, since it consumes the signal; several Sets before a wait count as one.
    cond_.notify_one();
  }
}

void EventHandle::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = false;
}

bool EventHandle::Wait(int max_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto is_set = [this] { return signalled_; };
  if (max_ms < 0) {
    cond_.wait(lock, is_set);
  } else if (!cond_.wait_for(lock, std::chrono::milliseconds(max_ms), is_set)) {
    return false;
  }
  if (!manual_reset_) signalled_ = false;
  return true;
}
