/*
 * Supplies monotonic and NTP time through one shared clock object. The plain millisecond and
 * microsecond calls forward to the time utilities, while NTP time is built from CurrentTimeVal.
 * The Windows clock derives that from a reference pair taken once in the constructor plus the
 * ticks elapsed since.
 */
#include "core/media/base/clock.h"

#include <atomic>
#include <thread>

#include "core/media/base/time_utils.h"
#include "platform/system_time.h"
#include "platform/tick_count.h"

namespace {

// 100 ns intervals from 1601-01-01 to 1970-01-01.
constexpr uint64_t kFileTimeToUnixEpoch = 116444736000000000ull;
// Seconds from 1900-01-01 to 1970-01-01.
constexpr uint64_t kNtpJan1970 = 2208988800ull;
constexpr double kMagicNtpFractionalUnit = 4294967296.0;

uint32_t NtpSeconds(const TimeVal& tv) { return static_cast<uint32_t>(tv.seconds + kNtpJan1970); }

}  // namespace

Clock* Clock::GetRealTimeClock() {
  static std::atomic<Clock*> instance{nullptr};
  Clock* clock = instance.load(std::memory_order_acquire);
  if (clock) return clock;
  Clock* mine = new WindowsRealTimeClock();
  Clock* expected = nullptr;
  // On failure the exchange loads the winner's pointer into expected, which is why that is
  // returned below.
  if (instance.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) return mine;
  // Another thread installed its clock first.
  delete mine;
  return expected;
}

int64_t RealTimeClock::TimeInMilliseconds() { return TimeMillis(); }

int64_t RealTimeClock::TimeInMicroseconds() { return TimeMicros(); }

uint64_t RealTimeClock::CurrentNtpTime() {
  const TimeVal tv = CurrentTimeVal();
  // Scales microseconds to units of 1/2^32 second: 500000 becomes 0x80000000. The largest input,
  // 999999, still rounds to less than 2^32, so nothing carries into the seconds.
  const uint32_t fraction = static_cast<uint32_t>(tv.microseconds / 1e6 * kMagicNtpFractionalUnit + 0.5);
  return (static_cast<uint64_t>(NtpSeconds(tv)) << 32) + fraction;
}

int64_t RealTimeClock::CurrentNtpInMilliseconds() {
  const TimeVal tv = CurrentTimeVal();
  return static_cast<int64_t>(NtpSeconds(tv)) * 1000 +
         static_cast<int64_t>(tv.microseconds / 1e6 * 1000 + 0.5);
}

WindowsRealTimeClock::WindowsRealTimeClock()
    : WindowsRealTimeClock(&platform::tickCount32, &platform::systemTimeAsFileTime) {}

WindowsRealTimeClock::WindowsRealTimeClock(Tick32Source ticks, FileTimeSource file_time)
    : ticks_(std::move(ticks)), file_time_(std::move(file_time)) {
  SyncReferenceTime();
}

// The system time advances in steps, so waiting for a change avoids an error of up to one step.
// The loop ends only when the source moves, which an injected one must do too.
void WindowsRealTimeClock::SyncReferenceTime() {
  // Pair an edge of the system time with the tick count read right after it.
  const uint64_t start = file_time_();
  uint64_t ft = start;
  uint32_t ticks = 0;
  do {
    ft = file_time_();
    ticks = ticks_();
    std::this_thread::yield();
  } while (ft == start);
  reference_file_time_ = ft;
  reference_ticks_ = ticks;
}

uint64_t WindowsRealTimeClock::CurrentFileTime() {
  uint32_t ticks;
  uint32_t wraps;
  {
    CritSectionScope lock(&crit_);
    // Read under the lock: otherwise a thread could store an older count after a newer one and be
    // taken for a wrap. Calls must come more often than the 32-bit count wraps, about every 49.7
    // days.
    ticks = ticks_();
    // Unlike the process-wide time, any decrease counts as a wrap here.
    if (ticks < last_ticks_) ++wrap_count_;
    last_ticks_ = ticks;
    wraps = wrap_count_;
  }
  // With one wrap, ticks 5 and reference 4294967290, this gives 11 ms, added below as 110000 units
  // of 100 ns.
  const uint64_t elapsed_ms = ((static_cast<uint64_t>(wraps) << 32) + ticks) - reference_ticks_;
  return reference_file_time_ + elapsed_ms * 10000;
}

TimeVal WindowsRealTimeClock::CurrentTimeVal() {
  const uint64_t t = CurrentFileTime() - kFileTimeToUnixEpoch;
  TimeVal tv;
  tv.seconds = static_cast<uint32_t>(t / 10000000);
  tv.microseconds = static_cast<int32_t>((t % 10000000) / 10);
  return tv;
}
