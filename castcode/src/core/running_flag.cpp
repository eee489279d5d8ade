/*
 * Pairs an atomic flag with a condition variable; set and clear write under the mutex that
 * sleepFor waits with, so a clear cannot slip between its check and its wait.
 */
#include "core/running_flag.h"

namespace castcode {

void RunningFlag::set() {
  std::lock_guard<std::mutex> lock(mutex_);
  value_.store(true);
}

void RunningFlag::clear() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    value_.store(false);
  }
  cleared_.notify_all();
}

bool RunningFlag::sleepFor(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(mutex_);
  cleared_.wait_until(lock, std::chrono::steady_clock::now() + duration, [this] { return !value_.load(); });
  return value_.load();
}

}  // namespace castcode
