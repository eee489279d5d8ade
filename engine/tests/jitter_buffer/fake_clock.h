#pragma once
// A clock the test drives; safe to read from the video receiver's process thread.
#include <atomic>
#include <cstdint>

#include "core/media/base/clock.h"

namespace jb_test {

class FakeClock : public Clock {
 public:
  explicit FakeClock(int64_t startMs = 1000) : nowMs_(startMs) {}
  int64_t TimeInMilliseconds() override { return nowMs_.load(); }
  int64_t TimeInMicroseconds() override { return nowMs_.load() * 1000; }
  uint64_t CurrentNtpTime() override { return 0; }
  int64_t CurrentNtpInMilliseconds() override { return nowMs_.load(); }
  void AdvanceMs(int64_t ms) { nowMs_ += ms; }
  void SetMs(int64_t ms) { nowMs_ = ms; }

 private:
  std::atomic<int64_t> nowMs_;
};

}  // namespace jb_test
