/*
 * Runs posted work on one thread around a libevent loop. Post puts an event in a locked queue and
 * activates the wake event; the loop then calls RunQueued, which takes the whole queue and runs it
 * in order. A timer keeps the loop from ending when there is nothing to do. Uninit stops the loop
 * and joins the thread, after which Start can be called again.
 */
#include "framework/ovix_async_event_ctx.h"

#include <event2/event.h>
#include <event2/thread.h>

#include <exception>
#include <utility>

#include "framework/logger.h"
#include "platform/thread_name.h"

namespace ovix_conn {
namespace {

constexpr int kIdleKeeperSeconds = 10;

void onEventLibLog(int /*severity*/, const char* msg) { OVIX_CONN_LOG(kLogDebug, "event message: %s", msg); }
void onEventLibFatal(int err) { OVIX_CONN_LOG(kLogDebug, "event err: %d", err); }

}  // namespace

OvixAsyncEventCtx::OvixAsyncEventCtx() {
  // Events are added and activated from the host's threads, so libevent must lock and wake the loop.
  evthread_use_pthreads();
  // Must follow the threading call above, as a base only gets its locks if threading was enabled
  // when it was created.
  base_ = event_base_new();
  event_enable_debug_logging(EVENT_DBG_NONE);
  event_set_log_callback(&onEventLibLog);
  event_set_fatal_callback(&onEventLibFatal);
  // No descriptor, no timeout, and never added: it fires only when Post activates it. Without a
  // base it stays null, and Post then deletes what it is given.
  if (base_) wake_ = event_new(base_, -1, 0, &OvixAsyncEventCtx::OnWake, this);
}

OvixAsyncEventCtx::~OvixAsyncEventCtx() {
  if (started_ && !IsLoopThread()) Uninit();
  queue_.clear();
  // Events go before the base they belong to.
  if (wake_) event_free(wake_);
  if (base_) event_base_free(base_);
  // libevent may outlive this library in the host process; leave it no pointer into our code.
  event_set_log_callback(nullptr);
  event_set_fatal_callback(nullptr);
}

bool OvixAsyncEventCtx::Start() {
  if (started_) return true;
  if (!base_) {
    OVIX_CONN_LOG(kLogError, "no valid event_base_");
    return false;
  }
  // event_base_dispatch returns as soon as no event is pending, and the wake event does not count
  // as pending until activated. This repeating timer keeps the loop alive; its callback does
  // nothing.
  idleKeeper_ = event_new(base_, -1, EV_PERSIST, &OvixAsyncEventCtx::OnIdle, nullptr);
  timeval period{kIdleKeeperSeconds, 0};
  event_add(idleKeeper_, &period);
  thread_ = std::thread([this] {
    // Stored before dispatch, so work run by the loop already sees itself on the loop thread.
    loopThreadId_.store(std::this_thread::get_id());
    platform::setCurrentThreadName("ovixconn.loop");
    int ret = event_base_dispatch(base_);
    OVIX_CONN_LOG(kLogInfo, "event_base_dispatch exit ret:%d", ret);
  });
  started_ = true;
  return true;
}

void OvixAsyncEventCtx::Post(OvixAsyncEvent* event) {
  // Ownership is taken first, so the early return below deletes the event instead of leaking it.
  std::unique_ptr<OvixAsyncEvent> owned(event);
  if (!owned || !base_ || !wake_) return;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(std::move(owned));
  }
  // Several activations before the loop gets round to it may merge into one call, which is why
  // RunQueued empties the whole queue. Before Start the activation waits in the base until
  // dispatch.
  event_active(wake_, EV_TIMEOUT, 0);
}

void OvixAsyncEventCtx::Uninit() {
  OVIX_CONN_LOG(kLogInfo, "Start Uninit OvixAsyncEventCtx");
  if (!started_) return;
  if (IsLoopThread()) {
    OVIX_CONN_LOG(kLogError, "event loop cannot be stopped from its own thread");
    return;
  }
  event_del(idleKeeper_);
  OVIX_CONN_LOG(kLogInfo, "exit event loop");
  // Seconds and microseconds, so the loop is told to exit after 100 microseconds.
  timeval delay{0, 100};
  event_base_loopexit(base_, &delay);
  OVIX_CONN_LOG(kLogInfo, "event_base_loopexit finished");
  OVIX_CONN_LOG(kLogInfo, "wait for event loop thread finished");
  thread_.join();
  // Cleared after the join, since the system may give the same id to a later thread, which would
  // then pass for the loop thread.
  loopThreadId_.store(std::thread::id());
  event_free(idleKeeper_);
  idleKeeper_ = nullptr;
  started_ = false;
}

bool OvixAsyncEventCtx::IsLoopThread() const { return loopThreadId_.load() == std::this_thread::get_id(); }

void OvixAsyncEventCtx::OnWake(int, short, void* arg) { static_cast<OvixAsyncEventCtx*>(arg)->RunQueued(); }

void OvixAsyncEventCtx::OnIdle(int, short, void*) {}

void OvixAsyncEventCtx::RunQueued() {
  std::deque<std::unique_ptr<OvixAsyncEvent>> batch;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    // Swapping keeps the lock short and lets a running event call Post without deadlock; what it
    // posts lands in the queue for the next wake-up, not in this batch.
    batch.swap(queue_);
  }
  for (auto& event : batch) {
    // Nothing may unwind through libevent: it would end the host process.
    try {
      event->run();
    } catch (const std::exception& e) {
      OVIX_CONN_LOG(kLogError, "posted event failed: %s", e.what());
    }
    // Deletes each event before the next one runs, not at the end of the batch.
    event.reset();
  }
}

}  // namespace ovix_conn
