#include "core/media/base/time_utils.h"

#include <algorithm>
#include <atomic>

#include "platform/tick_count.h"

namespace {

uint32_t SystemTick32() { return platform::tickCount32(); }

std::atomic<TickSource32> g_tick_source{&SystemTick32};
std::atomic<uint32_t> g_last_tick{0};
std::atomic<int64_t> g_wrap_count{0};

// Only a step from the top of the range to its bottom is a wrap; any other
// decrease is a clock step back and is not counted.
constexpr uint32_t kWrapFromAbove = 0xF0000000u;
constexpr uint32_t kWrapToBelow = 0x0FFFFFFFu;

}  // namespace

void SetTickSource32ForTesting(TickSource32 source) {
  g_tick_source.store(source ? source : &SystemTick32);
  g_last_tick.store(0);
  g_wrap_count.store(0);
}

int64_t SystemTimeNanos() {
  const uint32_t now = g_tick_source.load()();
  // The exchange makes exactly one caller see a given wrap.
  const uint32_t old = g_last_tick.exchange(now);
  int64_t wraps;
  if (now < old && old > kWrapFromAbove && now < kWrapToBelow) {
    wraps = g_wrap_count.fetch_add(1) + 1;
  } else {
    wraps = g_wrap_count.load();
  }
  return ((wraps << 32) + static_cast<int64_t>(now)) * 1000000;
}

int64_t TimeNanos() { return SystemTimeNanos(); }

int64_t TimeMillis() { return TimeNanos() / 1000000; }

int64_t TimeMicros() { return TimeNanos() / 1000; }

int64_t CompactNtpIntervalToMs(uint32_t compact_ntp_interval) {
  if (compact_ntp_interval > 0x80000000u) return 1;
  const int64_t ms = (static_cast<int64_t>(compact_ntp_interval) * 1000 + 0x8000) / 0x10000;
  return std::max<int64_t>(1, ms);
}
