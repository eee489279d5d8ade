/*
 * Winds the registry down in order: tell the senders to hang up, poll until no call remains or the
 * limit is reached, then end the rest. One helper turns each step into a blocking call on the
 * reactor thread, or runs it inline when that thread is absent or refuses the event. Ending the
 * calls first would leave the senders no time to answer.
 */
#include "core/ovixcast/call_shutdown.h"

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "common/logger.h"
#include "core/ovixcast/call_manager.h"
#include "framework/function_event.h"
#include "framework/reactor_thread.h"

namespace cm {

CallShutdown::CallShutdown(ReactorThread* thread, CallManager* registry, uint32_t stepMs)
    : thread_(thread), registry_(registry), stepMs_(stepMs) {}

bool CallShutdown::runOnThread(const std::function<bool()>& fn, bool* result) {
  // Waiting on this same thread for work queued to it would only run into the timeout.
  if (thread_ == nullptr || thread_->isCurrentThread()) {
    *result = fn();
    return true;
  }
  // Shared with the work item, which may outlive a wait that timed out.
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> finished = done->get_future();
  IEvent* event = new FunctionEvent([fn, done] { done->set_value(fn()); });
  if (thread_->postEvent(event) != 0) {
    // The thread is not running, so nothing else can touch the registry now.
    event->release();
    *result = fn();
    return true;
  }
  if (finished.wait_for(std::chrono::milliseconds(kWorkTimeoutMs)) != std::future_status::ready) {
    LOG_E("shut-down work on %s did not run within %u ms", thread_->name(), kWorkTimeoutMs);
    return false;
  }
  *result = finished.get();
  return true;
}

void CallShutdown::run() {
  CallManager* registry = registry_;
  bool ignored = false;
  runOnThread(
      [registry] {
        registry->stopAllCalls();
        return true;
      },
      &ignored);
  std::this_thread::sleep_for(std::chrono::milliseconds(stepMs_));
  // With 500 ms steps and a call that never ends, the sleep above and six in here pass before the
  // seventh check gives up, about 3.5 s in all. A check that times out also leaves the loop.
  for (int extra = 0;; ++extra) {
    bool standing = false;
    if (!runOnThread([registry] { return registry->hasCalls(); }, &standing) || !standing) break;
    if (extra >= kMaxExtraSteps) {
      LOG_W("calls still standing after the senders were told to hang up; ending them");
      break;
    }
    LOG_I("still have call");
    std::this_thread::sleep_for(std::chrono::milliseconds(stepMs_));
  }
  runOnThread(
      [registry] {
        registry->endAllCalls();
        return true;
      },
      &ignored);
}

}  // namespace cm
