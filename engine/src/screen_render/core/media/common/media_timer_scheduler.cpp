/*
 * Passes a media session's timer calls on to CmContext; engine() hands out one shared static
 * scheduler, built on the first call, which callers must not delete.
 */
#include "core/media/common/media_timer_scheduler.h"

#include "interface/interface/cm_context.h"

namespace {

class EngineTimerScheduler : public MediaTimerScheduler {
 public:
  int scheduleTimer(ACE_Event_Handler* handler, const void* arg, const ACE_Time_Value& delay,
                    bool repeat) override {
    return CmContext::instance().scheduleTimer(handler, arg, delay, repeat);
  }
  int cancelTimer(int timerId) override { return CmContext::instance().cancelTimer(timerId); }
};

}  // namespace

MediaTimerScheduler& MediaTimerScheduler::engine() {
  static EngineTimerScheduler scheduler;
  return scheduler;
}
