#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace castcode {

// The service's running flag; clearing it wakes the periodic threads at once instead of after their step.
class RunningFlag {
 public:
  void set();
  void clear();
  bool isSet() const { return value_.load(); }

  // Sleeps for `duration` or until cleared; returns whether the flag is still set.
  bool sleepFor(std::chrono::milliseconds duration);

 private:
  std::atomic<bool> value_{false};
  std::mutex mutex_;
  std::condition_variable cleared_;
};

}  // namespace castcode
