/*
 * Runs one body on a thread and ends it through a flag and a condition variable. Separate mutexes
 * guard the sleep and the thread object, so Stop can join while the body still enters WaitFor.
 */
#include "core/media/base/stoppable_thread.h"

#include <system_error>

StoppableThread::~StoppableThread() {
  Stop();
  std::lock_guard<std::mutex> lock(joinMutex_);
  // Still joinable when Stop ran on the thread itself; destroying a joinable std::thread would
  // terminate the process.
  if (thread_.joinable()) thread_.detach();
}

bool StoppableThread::Start(std::function<void()> body, std::string* error, const Starter& starter) {
  std::lock_guard<std::mutex> lock(joinMutex_);
  try {
    thread_ = starter ? starter(std::move(body)) : std::thread(std::move(body));
  } catch (const std::system_error& e) {
    if (error != nullptr) *error = e.what();
    return false;
  }
  started_.store(true);
  return true;
}

bool StoppableThread::WaitFor(std::chrono::milliseconds interval) {
  std::unique_lock<std::mutex> lock(wakeMutex_);
  wake_.wait_for(lock, interval, [this] { return stop_.load() || woken_; });
  woken_ = false;
  return stop_.load();
}

void StoppableThread::Wake() {
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

void StoppableThread::Stop(const std::function<void()>& beforeJoin, const std::function<void()>& fromItself) {
  {
    // Without the mutex the flag could change between a waiter's check and its sleep, and the
    // notify would be lost.
    std::lock_guard<std::mutex> lock(wakeMutex_);
    stop_.store(true);
  }
  wake_.notify_all();
  std::lock_guard<std::mutex> lock(joinMutex_);
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    if (fromItself) fromItself();
    return;
  }
  if (beforeJoin) beforeJoin();
  thread_.join();
}
