#pragma once
// A waitable event on a condition variable: manual- or auto-reset.
#include <condition_variable>
#include <mutex>

class EventHandle {
 public:
  EventHandle(bool manual_reset, bool initially_signalled);
  EventHandle(const EventHandle&) = delete;
  EventHandle& operator=(const EventHandle&) = delete;

  void Set();
  void Reset();
  // True when the event was signalled within max_ms; -1 waits without limit.
  // An auto-reset event is consumed by the wait that sees it.
  bool Wait(int max_ms);

 private:
  const bool manual_reset_;
  std::mutex mutex_;
  std::condition_variable cond_;
  bool signalled_;
};
