/*
 * Runs an ACE select reactor on a spawned or attached thread and feeds it work from other threads.
 * postEvent appends to a list under listMutex_ and wakes the reactor, and the loop in run() takes
 * the whole list and executes it outside the lock. stop() only raises the flag that ends the loop;
 * join() waits for a spawned thread and releases whatever never ran. An attached thread must call
 * run() itself.
 */
#include "framework/reactor_thread_imp.h"

#include <ace/Log_Msg.h>
#include <ace/Select_Reactor.h>
#include <ace/Timer_Queue.h>
#include <ace/Token.h>

#include <cstring>
#include <exception>

#include "common/logger.h"
#include "platform/thread_id.h"
#include "platform/thread_name.h"
#include "platform/tick_count.h"

namespace cm {
namespace {

constexpr size_t kStackSize = 0x200000;
constexpr size_t kMaxNameLength = 255;
// Bounds the notifications dispatched in one go, so a burst of them cannot keep the reactor from
// its sockets and timers.
constexpr int kMaxNotifyIterations = 128;
constexpr suseconds_t kSliceUs = 20000;

// Timers follow the tick count since boot, so a wall-clock change never moves them.
ACE_Time_Value tickClock() {
  uint64_t ms = platform::tickCountMs();
  // Splits milliseconds into seconds and microseconds: 12345 ms becomes 12 s and 345000 us.
  return ACE_Time_Value(static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000));
}

}  // namespace

int ReactorThreadImp::QueueEventHandle::handle_input(ACE_HANDLE) {
  owner_->runPostedEvents();
  return 0;
}

ReactorThreadImp::ReactorThreadImp(const char* name) : name_(name ? name : "") {
  auto* select = new ACE_Select_Reactor_T<ACE_Select_Reactor_Token>();
  select->max_notify_iterations(kMaxNotifyIterations);
  LOG_I("use ace ACE_Select_Reactor_T");
  // Passing true makes the ACE_Reactor own the select implementation, so deleting reactor_ frees
  // both.
  reactor_ = new ACE_Reactor(select, true);
  if (ACE_Timer_Queue* queue = reactor_->timer_queue()) queue->gettimeofday(&tickClock);
  queueEventHandle_ = new QueueEventHandle(this);
}

// stop() only signals, so a spawned thread must have been joined before this runs. The reactor
// goes before queueEventHandle_, because a pending notification may still point at that handler.
ReactorThreadImp::~ReactorThreadImp() {
  stop();
  if (reactor_) {
    reactor_->close();
    delete reactor_;
    reactor_ = nullptr;
  }
  delete queueEventHandle_;
  releaseLeftoverEvents();
}

int ReactorThreadImp::start(bool waitStarted) {
  char cut[kMaxNameLength + 1];
  std::memset(cut, 0, sizeof(cut));
  // strncpy adds no terminator when the name fills all 255 bytes; the zeroed extra byte supplies
  // it.
  std::strncpy(cut, name_.c_str(), kMaxNameLength);
  name_ = cut;
  stopping_ = false;
  {
    // An earlier start that did not wait leaves the signal set; without this reset a restart would
    // return before its own thread is up.
    std::lock_guard<std::mutex> lock(startedMutex_);
    startedSignal_ = false;
  }

  ACE_thread_t tid{};
  ACE_hthread_t handle{};
  int rc = ACE_Thread::spawn(&ReactorThreadImp::reactorThreadProc, this, THR_NEW_LWP | THR_JOINABLE, &tid,
                             &handle, ACE_DEFAULT_THREAD_PRIORITY, nullptr, kStackSize);
  if (rc != 0) {
    threadId_ = 0;
    LOG_E("Thread '%s' spawn failed", name_.c_str());
    return -1;
  }
  // The new thread stores the same id itself, so neither side can see 0 after this.
  threadId_ = static_cast<unsigned long>(tid);
  threadHandle_ = handle;
  joinable_ = true;
  LOG_I("Thread '%s',spawn now stack size:%d priority_max:%d.", name_.c_str(), static_cast<int>(kStackSize),
        static_cast<int>(ACE_DEFAULT_THREAD_PRIORITY));

  if (waitStarted) {
    std::unique_lock<std::mutex> lock(startedMutex_);
    // The predicate covers a thread that signals before this wait begins, as well as spurious
    // wake-ups.
    startedCv_.wait(lock, [this] { return startedSignal_; });
    startedSignal_ = false;
  }
  return 0;
}

ACE_THR_FUNC_RETURN ReactorThreadImp::reactorThreadProc(void* arg) {
  auto* self = static_cast<ReactorThreadImp*>(arg);
  self->threadId_ = static_cast<unsigned long>(ACE_Thread::self());
  platform::setCurrentThreadName(self->name_.c_str());
  self->onThreadStarted();
  int rc = self->run();
  self->onThreadStopped();
  return reinterpret_cast<ACE_THR_FUNC_RETURN>(static_cast<intptr_t>(rc));
}

void ReactorThreadImp::bindCurrentThread() {
  // A select reactor handles events only for its owner thread, so ownership must move here before
  // run() enters the loop.
  reactor_->owner(ACE_Thread::self());
  ACE_LOG_MSG->open("AceTP Test", ACE_Log_Msg::STDERR);
  ACE_Guard<ACE_Thread_Mutex> guard(stateMutex_);
  started_ = true;
}

void ReactorThreadImp::onThreadStarted() {
  bindCurrentThread();
  {
    std::lock_guard<std::mutex> lock(startedMutex_);
    startedSignal_ = true;
  }
  startedCv_.notify_all();
  LOG_D("Thread %d started.", platform::currentThreadId());
}

void ReactorThreadImp::onThreadStopped() {
  LOG_D("Thread %d stopped.", platform::currentThreadId());
  ACE_Guard<ACE_Thread_Mutex> guard(stateMutex_);
  started_ = false;
}

int ReactorThreadImp::run() {
  if (!reactor_) return -2;
  // No id means neither start() nor attachCurrentThread() has prepared a thread for this loop.
  if (threadId_ == 0) return -3;
  LOG_I("Thread '%s', id(%d) start run event loop.", name_.c_str(), platform::currentThreadId());
  // Our own flag: ACE reads its "deactivated" state without the token.
  while (!stopping_.load()) {
    // Built afresh each round, since handle_events subtracts the time it spent from the value it
    // is given.
    ACE_Time_Value slice(0, kSliceUs);
    reactor_->handle_events(slice);
    // Picks up posted work even if its notification did not get through, so the delay stays at
    // about one slice.
    if (hasPosted_.load(std::memory_order_acquire)) runPostedEvents();
  }
  // Whatever slipped in before stop() took effect still runs once.
  runPostedEvents();
  LOG_I("Thread '%s', id(%d) exit.", name_.c_str(), platform::currentThreadId());
  return 0;
}

void ReactorThreadImp::runPostedEvents() {
  std::list<IEvent*> local;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(listMutex_);
    // Taking the list by swap lets an event post another while it runs without deadlocking on
    // listMutex_. The flag is cleared under the same lock, so a later post sets it again and is
    // not missed.
    local.swap(postedEvents_);
    hasPosted_.store(false, std::memory_order_release);
  }
  for (IEvent* event : local) {
    bool executed = false;
    // An exception ends only its own event and the walk goes on; the flag tells the log which of
    // the two calls threw.
    try {
      event->execute();
      executed = true;
      event->release();
    } catch (const std::exception& e) {
      LOG_E("event %p %s threw: %s", static_cast<void*>(event), executed ? "release" : "execute", e.what());
    } catch (...) {
      LOG_E("event %p %s threw", static_cast<void*>(event), executed ? "release" : "execute");
    }
  }
}

int ReactorThreadImp::postEvent(IEvent* event) {
  if (threadId_ == 0 || !reactor_ || stopping_.load()) return -3;
  bool wasEmpty;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(listMutex_);
    // Checked again under the lock: the final walk takes the list under it too.
    if (stopping_.load()) return -3;
    // Only a post into an empty list notifies, as one walk takes everything: three posts before
    // the walk cause one wake-up. On -3 the event was not stored and stays with the caller.
    wasEmpty = postedEvents_.empty();
    postedEvents_.push_back(event);
    hasPosted_.store(true, std::memory_order_release);
  }
  if (wasEmpty) reactor_->notify(queueEventHandle_, ACE_Event_Handler::READ_MASK);
  return 0;
}

int ReactorThreadImp::scheduleTimer(ACE_Event_Handler* handler, const void* arg, const ACE_Time_Value& delay,
                                    bool repeat) {
  if (!reactor_) return -2;
  // A repeating timer uses the delay as its interval too; a zero interval makes it fire once.
  return static_cast<int>(
      reactor_->schedule_timer(handler, arg, delay, repeat ? delay : ACE_Time_Value::zero));
}

int ReactorThreadImp::cancelTimer(int timerId) {
  if (!reactor_) return -2;
  // The final 1 tells ACE not to call the handler's handle_close on cancellation.
  return reactor_->cancel_timer(timerId, nullptr, 1);
}

int ReactorThreadImp::stop() {
  bool wasStarted;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(stateMutex_);
    wasStarted = started_;
  }
  {
    // Setting the flag under the list lock leaves a concurrent postEvent two outcomes: its event
    // is already listed, or its second check refuses it.
    ACE_Guard<ACE_Thread_Mutex> guard(listMutex_);
    stopping_ = true;
  }
  if (reactor_) reactor_->end_reactor_event_loop();
  if (wasStarted) LOG_I("Thread '%s', id(%lu) stop success.\n ", name_.c_str(), threadId_.load());
  return 0;
}

int ReactorThreadImp::join() {
  // Joining twice, or without a spawned thread, returns 0 at once.
  if (!joinable_) return 0;
  ACE_THR_FUNC_RETURN status{};
  int rc = ACE_Thread::join(threadHandle_, &status);
  joinable_ = false;
  // The thread has ended, so events still listed are released without being executed.
  releaseLeftoverEvents();
  return rc == 0 ? 0 : -1;
}

int ReactorThreadImp::attachCurrentThread() {
  threadId_ = static_cast<unsigned long>(ACE_Thread::self());
  // Clears the flag of an earlier stop(), or run() would leave its loop at once and postEvent
  // would refuse.
  stopping_ = false;
  bindCurrentThread();
  LOG_D("Thread %d attached.", platform::currentThreadId());
  return 0;
}

int ReactorThreadImp::detachCurrentThread() {
  LOG_D("Thread %d deattached.", platform::currentThreadId());
  ACE_Guard<ACE_Thread_Mutex> guard(stateMutex_);
  started_ = false;
  // With the id back at 0, postEvent and run() return -3 until a thread is started or attached
  // again.
  threadId_ = 0;
  return 0;
}

bool ReactorThreadImp::isStarted() const {
  ACE_Guard<ACE_Thread_Mutex> guard(stateMutex_);
  return started_;
}

bool ReactorThreadImp::isEventLoopDone() const { return !reactor_ || stopping_.load(); }

bool ReactorThreadImp::isCurrentThread() const {
  return threadId_ == static_cast<unsigned long>(ACE_Thread::self());
}

void ReactorThreadImp::releaseLeftoverEvents() {
  std::list<IEvent*> local;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(listMutex_);
    local.swap(postedEvents_);
    hasPosted_ = false;
  }
  for (IEvent* event : local) {
    try {
      event->release();
    } catch (...) {
      LOG_E("event %p release threw", static_cast<void*>(event));
    }
  }
}

}  // namespace cm
