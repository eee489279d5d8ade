#pragma once
#include <ace/Event_Handler.h>
#include <ace/Reactor.h>
#include <ace/Thread.h>
#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>

#include "framework/i_event.h"

namespace cm {

// A named thread running an ACE select reactor in 20 ms slices, with a list
// of posted work items walked between slices.
class ReactorThreadImp {
 public:
  explicit ReactorThreadImp(const char* name);
  virtual ~ReactorThreadImp();

  virtual int start(bool waitStarted);
  virtual int stop();
  virtual int scheduleTimer(ACE_Event_Handler* handler, const void* arg, const ACE_Time_Value& delay,
                            bool repeat);
  virtual int cancelTimer(int timerId);
  virtual int run();
  virtual int postEvent(IEvent* event);
  virtual void onThreadStarted();
  virtual void onThreadStopped();
  virtual int attachCurrentThread();
  virtual int detachCurrentThread();

  ACE_Reactor* reactor() const { return reactor_; }
  int join();
  unsigned long threadId() const { return threadId_.load(); }
  ACE_hthread_t threadHandle() const { return threadHandle_; }
  bool isStarted() const;
  bool isEventLoopDone() const;
  bool isCurrentThread() const;
  const char* name() const { return name_.c_str(); }

  // Runs what was posted so far; events posted meanwhile wait for the next walk.
  void runPostedEvents();

 private:
  class QueueEventHandle : public ACE_Event_Handler {
   public:
    explicit QueueEventHandle(ReactorThreadImp* owner) : owner_(owner) {}
    int handle_input(ACE_HANDLE) override;

   private:
    ReactorThreadImp* owner_;
  };

  static ACE_THR_FUNC_RETURN reactorThreadProc(void* arg);
  void bindCurrentThread();
  void releaseLeftoverEvents();

  std::string name_;
  std::atomic<unsigned long> threadId_{0};
  ACE_hthread_t threadHandle_{};
  bool joinable_ = false;
  ACE_Reactor* reactor_ = nullptr;

  std::mutex startedMutex_;
  std::condition_variable startedCv_;
  bool startedSignal_ = false;

  std::list<IEvent*> postedEvents_;
  ACE_Thread_Mutex listMutex_;
  std::atomic<bool> hasPosted_{false};
  QueueEventHandle* queueEventHandle_ = nullptr;

  bool started_ = false;
  mutable ACE_Thread_Mutex stateMutex_;
  // Set by stop(): from then on nothing is accepted, so nothing can be stranded.
  std::atomic<bool> stopping_{false};
};

}  // namespace cm
