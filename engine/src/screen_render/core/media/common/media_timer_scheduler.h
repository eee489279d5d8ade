#pragma once
#include <ace/Event_Handler.h>
#include <ace/Time_Value.h>

// Where a media session's timers run: the engine's "cm.iothread" reactor, or in tests any
// reactor thread.
class MediaTimerScheduler {
 public:
  virtual ~MediaTimerScheduler() = default;
  // The timer id, -1 when refused.
  virtual int scheduleTimer(ACE_Event_Handler* handler, const void* arg, const ACE_Time_Value& delay,
                            bool repeat) = 0;
  virtual int cancelTimer(int timerId) = 0;

  // The engine's reactor thread, through its settings object.
  static MediaTimerScheduler& engine();
};
