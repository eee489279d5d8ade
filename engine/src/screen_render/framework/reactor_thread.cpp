/*
 * Passes calls on to one implementation object, created in the constructor and deleted in the
 * destructor. Should that pointer be null, control calls return -2, postEvent -3, the id and
 * handle getters -1, and the remaining queries null or false. Only attachCurrentThread adds a
 * state check of its own before forwarding.
 */
#include "framework/reactor_thread.h"

#include "framework/reactor_thread_imp.h"

namespace cm {

ReactorThread::ReactorThread(const char* name) : imp_(new ReactorThreadImp(name)) {}

ReactorThread::~ReactorThread() { delete imp_; }

int ReactorThread::start(bool waitStarted) { return imp_ ? imp_->start(waitStarted) : -2; }
int ReactorThread::stop() { return imp_ ? imp_->stop() : -2; }
int ReactorThread::scheduleTimer(ACE_Event_Handler* handler, const void* arg, const ACE_Time_Value& delay,
                                 bool repeat) {
  return imp_ ? imp_->scheduleTimer(handler, arg, delay, repeat) : -2;
}
int ReactorThread::cancelTimer(int timerId) { return imp_ ? imp_->cancelTimer(timerId) : -2; }
int ReactorThread::run() { return imp_ ? imp_->run() : -2; }
int ReactorThread::postEvent(IEvent* event) { return imp_ ? imp_->postEvent(event) : -3; }
ACE_Reactor* ReactorThread::getReactor() const { return imp_ ? imp_->reactor() : nullptr; }
int ReactorThread::join() { return imp_ ? imp_->join() : -2; }
// Waits for the other object's thread; this object's own thread plays no part.
int ReactorThread::joinOther(ReactorThread& other) { return other.imp_ ? other.imp_->join() : -2; }
bool ReactorThread::joinable() const { return imp_ != nullptr; }
int ReactorThread::attachCurrentThread() {
  if (!imp_) return -2;
  // A recorded id means a thread was already spawned or attached. The end of a spawned thread does
  // not clear it; detachCurrentThread does, after which attaching works again.
  if (imp_->threadId() != 0) return -4;
  return imp_->attachCurrentThread();
}
int ReactorThread::detachCurrentThread() { return imp_ ? imp_->detachCurrentThread() : -2; }
long ReactorThread::threadId() const { return imp_ ? static_cast<long>(imp_->threadId()) : -1; }
long ReactorThread::threadHandle() const { return imp_ ? static_cast<long>(imp_->threadHandle()) : -1; }
bool ReactorThread::isStarted() const { return imp_ && imp_->isStarted(); }
bool ReactorThread::isEventLoopDone() const { return imp_ ? imp_->isEventLoopDone() : false; }
bool ReactorThread::isCurrentThread() const { return imp_ && imp_->isCurrentThread(); }
const char* ReactorThread::name() const { return imp_ ? imp_->name() : nullptr; }

}  // namespace cm
