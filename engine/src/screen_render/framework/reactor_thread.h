#pragma once
#include <ace/Event_Handler.h>
#include <ace/Reactor.h>
#include <ace/Time_Value.h>

#include "framework/i_event.h"

namespace cm {

class ReactorThreadImp;

// What the engine holds of a reactor thread; forwards to its implementation.
class ReactorThread {
 public:
  explicit ReactorThread(const char* name);
  virtual ~ReactorThread();
  ReactorThread(const ReactorThread&) = delete;
  ReactorThread& operator=(const ReactorThread&) = delete;

  virtual int start(bool waitStarted);
  virtual int stop();
  // Returns the reactor's timer id, -1 when refused.
  virtual int scheduleTimer(ACE_Event_Handler* handler, const void* arg, const ACE_Time_Value& delay,
                            bool repeat);
  // 1 when a timer was cancelled, 0 when none had that id.
  virtual int cancelTimer(int timerId);
  virtual int run();
  // 0 when accepted (the thread then owns the event), -3 when it is not running.
  virtual int postEvent(IEvent* event);

  ACE_Reactor* getReactor() const;
  int join();
  int joinOther(ReactorThread& other);
  bool joinable() const;
  int attachCurrentThread();
  int detachCurrentThread();
  long threadId() const;
  long threadHandle() const;
  bool isStarted() const;
  bool isEventLoopDone() const;
  bool isCurrentThread() const;
  const char* name() const;

 protected:
  ReactorThreadImp* imp_;
};

}  // namespace cm
