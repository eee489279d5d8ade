#pragma once
// The auto-reset event the RTP stack's worker threads wait on.
#include <memory>

#include "core/media/base/event_handle.h"

enum EventWaitResult {
  kEventSignaled = 1,
  kEventError = 2,
  kEventTimeout = 3,
};

class EventWrapper {
 public:
  // A new auto-reset, non-signalled event, or null (with a log line) when it
  // cannot be made; the caller owns it.
  static EventWrapper* Create();

  virtual ~EventWrapper() = default;
  virtual bool Set() = 0;
  // kEventSignaled when signalled within max_ms (-1: no limit), else kEventTimeout.
  virtual EventWaitResult Wait(int max_ms) = 0;
};

class EventWrapperImpl : public EventWrapper {
 public:
  EventWrapperImpl();
  bool Set() override;
  EventWaitResult Wait(int max_ms) override;

 private:
  EventHandle event_;
};
