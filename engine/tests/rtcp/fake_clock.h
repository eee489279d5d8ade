#pragma once
// A clock the test moves by hand. NTP time follows the same milliseconds from a fixed
// wall-clock origin, so report delays are exact.
#include <atomic>
#include <cstdint>

#include "core/media/base/clock.h"

namespace test_support {

class FakeClock : public Clock {
 public:
  // NTP seconds of the origin: 2026-01-01 roughly, well away from any wrap.
  static constexpr uint64_t kNtpOriginSeconds = 3976214400ull;

  explicit FakeClock(int64_t start_ms = 100000) : now_ms_(start_ms) {}

  void AdvanceMs(int64_t ms) { now_ms_ += ms; }
  void SetMs(int64_t ms) { now_ms_ = ms; }

  int64_t TimeInMilliseconds() override { return now_ms_.load(); }
  int64_t TimeInMicroseconds() override { return now_ms_.load() * 1000; }
  uint64_t CurrentNtpTime() override {
    const int64_t ms = now_ms_.load();
    const uint64_t seconds = kNtpOriginSeconds + static_cast<uint64_t>(ms / 1000);
    const uint64_t fraction = (static_cast<uint64_t>(ms % 1000) << 32) / 1000;
    return (seconds << 32) | fraction;
  }
  int64_t CurrentNtpInMilliseconds() override {
    return static_cast<int64_t>(kNtpOriginSeconds) * 1000 + now_ms_.load();
  }

 private:
  std::atomic<int64_t> now_ms_;
};

}  // namespace test_support
