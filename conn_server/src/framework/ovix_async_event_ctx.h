#pragma once
// The libevent loop and its thread, on which all work of the dongle server runs.
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "framework/ovix_async_event.h"

struct event;
struct event_base;

namespace ovix_conn {

class OvixAsyncEventCtx {
 public:
  OvixAsyncEventCtx();
  // Stops the loop if it still runs; events never run are deleted without running.
  ~OvixAsyncEventCtx();
  OvixAsyncEventCtx(const OvixAsyncEventCtx&) = delete;
  OvixAsyncEventCtx& operator=(const OvixAsyncEventCtx&) = delete;

  // True when the loop runs afterwards; a second call changes nothing.
  bool Start();
  // Takes ownership; the event runs on the loop thread in posting order, also when posted before Start.
  void Post(OvixAsyncEvent* event);
  // Stops the loop and joins its thread; refused on the loop thread, which cannot wait for itself.
  void Uninit();

  event_base* base() const { return base_; }
  bool running() const { return started_; }
  bool IsLoopThread() const;

 private:
  static void OnWake(int fd, short what, void* arg);
  static void OnIdle(int fd, short what, void* arg);
  void RunQueued();

  event_base* base_ = nullptr;
  event* wake_ = nullptr;
  event* idleKeeper_ = nullptr;
  std::thread thread_;
  std::atomic<std::thread::id> loopThreadId_{};
  std::atomic<bool> started_{false};

  std::mutex queueMutex_;
  std::deque<std::unique_ptr<OvixAsyncEvent>> queue_;
};

}  // namespace ovix_conn
