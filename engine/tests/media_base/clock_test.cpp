#include "core/media/base/clock.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr uint64_t kFileTimeOfUnixEpoch = 116444736000000000ull;

// A wall clock whose first reading differs from the later ones, so the
// reference edge is found at once.
struct FakeSources {
  uint32_t ticks = 1000;
  uint64_t file_time = 0;
  int reads = 0;

  std::unique_ptr<WindowsRealTimeClock> MakeClock() {
    return std::make_unique<WindowsRealTimeClock>(
        [this] { return ticks; }, [this] { return reads++ == 0 ? file_time - 1 : file_time; });
  }
};

TEST(ClockTest, NtpTimeOfUnixEpochPlusHalfASecond) {
  FakeSources src;
  src.file_time = kFileTimeOfUnixEpoch + 5000000;  // 0.5 s
  auto clock = src.MakeClock();

  const TimeVal tv = clock->CurrentTimeVal();
  EXPECT_EQ(tv.seconds, 0u);
  EXPECT_EQ(tv.microseconds, 500000);

  const uint64_t ntp = clock->CurrentNtpTime();
  EXPECT_EQ(ntp >> 32, 2208988800u);
  EXPECT_EQ(ntp & 0xFFFFFFFFu, 0x80000000u);
  EXPECT_EQ(clock->CurrentNtpInMilliseconds(), 2208988800500);
}

TEST(ClockTest, NtpTimeMovesWithTheTickCountNotTheWallClock) {
  FakeSources src;
  src.file_time = kFileTimeOfUnixEpoch + 10000000ull * 1000;  // Unix 1000 s
  auto clock = src.MakeClock();
  const int64_t start = clock->CurrentNtpInMilliseconds();

  src.ticks += 1500;
  src.file_time += 10000000ull * 3600;  // the system clock jumps an hour; ignored
  EXPECT_EQ(clock->CurrentNtpInMilliseconds(), start + 1500);
}

TEST(ClockTest, FileTimeCountsEveryDecreaseAsAWrap) {
  FakeSources src;
  src.ticks = 0xFFFFFF00u;
  src.file_time = kFileTimeOfUnixEpoch;
  auto clock = src.MakeClock();
  const uint64_t ref = clock->CurrentFileTime();

  src.ticks = 0x100;  // a real wrap: 0x200 ms later
  EXPECT_EQ(clock->CurrentFileTime(), ref + 0x200ull * 10000);

  src.ticks = 0x80;  // any decrease counts as one more wrap here
  EXPECT_EQ(clock->CurrentFileTime(), ref + (0x200ull + (1ull << 32) - 0x80) * 10000);
}

TEST(ClockTest, NtpFractionOfAlmostAFullSecond) {
  FakeSources src;
  src.file_time = kFileTimeOfUnixEpoch + 9999990;  // 999999 us
  auto clock = src.MakeClock();
  const uint64_t ntp = clock->CurrentNtpTime();
  EXPECT_EQ(ntp >> 32, 2208988800u);
  EXPECT_EQ(ntp & 0xFFFFFFFFu, 4294963001u);
  EXPECT_EQ(clock->CurrentNtpInMilliseconds(), 2208988801000);
}

TEST(ClockTest, RealTimeClockIsOneInstanceWithMillisecondResolution) {
  Clock* clock = Clock::GetRealTimeClock();
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock, Clock::GetRealTimeClock());
  EXPECT_EQ(clock->TimeInMicroseconds() % 1000, 0);
  // The NTP time of the real clock is after 2020 (NTP seconds 3786825600).
  EXPECT_GT(clock->CurrentNtpTime() >> 32, 3786825600u);
}

}  // namespace
