#pragma once
// The process-wide clock of the RTP stack: a monotonic millisecond base and an
// NTP wall-clock time, which come from different sources.
#include <cstdint>
#include <functional>

#include "core/media/base/crit_section.h"

class Clock {
 public:
  // The process-wide real-time clock, made on first use and never freed.
  static Clock* GetRealTimeClock();

  virtual ~Clock() = default;
  virtual int64_t TimeInMilliseconds() = 0;
  virtual int64_t TimeInMicroseconds() = 0;
  // NTP seconds since 1900 in the high 32 bits, binary fraction in the low 32.
  virtual uint64_t CurrentNtpTime() = 0;
  virtual int64_t CurrentNtpInMilliseconds() = 0;
};

struct TimeVal {
  uint32_t seconds;      // since 1970-01-01 UTC
  int32_t microseconds;  // 0..999999
};

class RealTimeClock : public Clock {
 public:
  int64_t TimeInMilliseconds() override;
  int64_t TimeInMicroseconds() override;
  uint64_t CurrentNtpTime() override;
  int64_t CurrentNtpInMilliseconds() override;

  virtual TimeVal CurrentTimeVal() = 0;
};

// Wall-clock time as a reference (system time, 32-bit tick) pair plus the
// ticks elapsed since, so NTP time moves with the monotonic count and not
// with steps of the system clock. Named as on the Windows build.
class WindowsRealTimeClock : public RealTimeClock {
 public:
  using Tick32Source = std::function<uint32_t()>;
  // 100 ns units since 1601-01-01 UTC.
  using FileTimeSource = std::function<uint64_t()>;

  WindowsRealTimeClock();
  // For tests: both sources injected.
  WindowsRealTimeClock(Tick32Source ticks, FileTimeSource file_time);

  TimeVal CurrentTimeVal() override;
  uint64_t CurrentFileTime();

 private:
  void SyncReferenceTime();

  Tick32Source ticks_;
  FileTimeSource file_time_;
  CritSection crit_;
  uint32_t last_ticks_ = 0;  // guarded by crit_
  uint32_t wrap_count_ = 0;  // guarded by crit_
  uint64_t reference_file_time_ = 0;
  uint64_t reference_ticks_ = 0;
};
