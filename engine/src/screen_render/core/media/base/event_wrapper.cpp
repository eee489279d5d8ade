/*
 * Adapts an auto-reset EventHandle to the EventWrapper interface, turning its boolean wait into a
 * result code.
 */
#include "core/media/base/event_wrapper.h"

#include <exception>
#include <new>

#include "common/logger.h"

EventWrapper* EventWrapper::Create() {
  // Covers both a failed allocation and a std::system_error from the event's members.
  try {
    return new EventWrapperImpl();
  } catch (const std::exception& e) {
    LOG_E("event creation failed: %s", e.what());
    return nullptr;
  }
}

EventWrapperImpl::EventWrapperImpl() : event_(false, false) {}

bool EventWrapperImpl::Set() {
  event_.Set();
  return true;
}

EventWaitResult EventWrapperImpl::Wait(int max_ms) {
  return event_.Wait(max_ms) ? kEventSignaled : kEventTimeout;
}
