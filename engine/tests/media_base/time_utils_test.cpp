/*
 * Feeds chosen 32-bit tick counts to the time functions and checks the 64-bit time built from
 * them, then its units and the conversion of compact NTP intervals. The wrap logic compares each
 * reading with the one before, so the order of the readings matters.
 */
#include "core/media/base/time_utils.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A global, because the replacement source is a plain function and cannot capture a variable.
uint32_t g_ticks = 0;
uint32_t FakeTicks() { return g_ticks; }

// Ties the fake source to a scope, so it is removed even when a failed ASSERT leaves the test
// early.
struct TickSourceGuard {
  TickSourceGuard() { SetTickSource32ForTesting(&FakeTicks); }
  ~TickSourceGuard() { SetTickSource32ForTesting(nullptr); }
};

struct WrapCase {
  const char* name;
  std::vector<uint32_t> ticks;
  int64_t expected_last_ms;
};

// A wrap counts only if the old value is above 0xF0000000 and the new one below 0x0FFFFFFF. Values
// equal to a threshold do not count, and the time then simply steps back.
TEST(TimeUtilsTest, ExtendsThe32BitCountOnlyAcrossARealWrap) {
  const int64_t k2To32 = int64_t{1} << 32;
  const WrapCase cases[] = {
      {"wrap from the top to the bottom", {0xFFFFFF00u, 0x00000100u}, k2To32 + 0x100},
      {"step back in the middle is not a wrap", {0x80000000u, 0x7FFFFFFFu}, 0x7FFFFFFF},
      {"just inside both thresholds", {0xF0000001u, 0x0FFFFFFEu}, k2To32 + 0x0FFFFFFE},
      {"old value on the upper threshold", {0xF0000000u, 0x00000000u}, 0},
      {"new value on the lower threshold", {0xFFFFFFFFu, 0x0FFFFFFFu}, 0x0FFFFFFF},
      {"two wraps", {0xFFFFFFF0u, 0x10u, 0xFFFFFFF0u, 0x10u}, 2 * k2To32 + 0x10},
      {"wrap, then increase", {0xFFFFFFF0u, 0x10u, 0x20u}, k2To32 + 0x20},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new guard for each case: the expected values count wraps from zero, so those of the case
    // before must not carry over.
    TickSourceGuard guard;
    int64_t ms = -1;
    for (uint32_t t : c.ticks) {
      g_ticks = t;
      ms = TimeMillis();
    }
    EXPECT_EQ(ms, c.expected_last_ms);
  }
}

TEST(TimeUtilsTest, UnitsFollowTheMillisecondCount) {
  TickSourceGuard guard;
  g_ticks = 1234;
  EXPECT_EQ(SystemTimeNanos(), 1234000000);
  EXPECT_EQ(TimeNanos(), 1234000000);
  EXPECT_EQ(TimeMicros(), 1234000);
  EXPECT_EQ(TimeMillis(), 1234);
}

TEST(TimeUtilsTest, SystemSourceIsMonotonic) {
  const int64_t a = TimeMillis();
  const int64_t b = TimeMillis();
  EXPECT_GE(b, a);
  EXPECT_EQ(TimeMicros() % 1000, 0);
}

TEST(TimeUtilsTest, CompactNtpIntervalToMs) {
  const struct {
    uint32_t compact;
    int64_t ms;
  } cases[] = {
      {0, 1},           {0x8000, 500},    {0x10000, 1000}, {0x80000000u, 32768000},
      {0x80000001u, 1}, {0xFFFFFFFFu, 1}, {0x20, 1},       {0x1999A, 1600},
  };
  // The upper 16 bits are seconds and the lower 16 a fraction, so 0x8000 is half a second, 500 ms.
  // 0x20 is about 0.49 ms and is raised to the minimum of 1. Values above 0x80000000 count as
  // negative and also give 1.
  for (const auto& c : cases) {
    EXPECT_EQ(CompactNtpIntervalToMs(c.compact), c.ms) << std::hex << c.compact;
  }
}

}  // namespace
