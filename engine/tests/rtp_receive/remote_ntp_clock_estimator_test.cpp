// Remote NTP time: the sender-report pairs it accepts and the capture times it maps to.
#include "core/media/rtp/remote_ntp_clock_estimator.h"

#include <gtest/gtest.h>

#include "../rtcp/fake_clock.h"
#include "core/media/rtp/rtp_to_ntp.h"

namespace {

constexpr uint32_t kS = 3900000000u;  // NTP seconds of the first report
constexpr int64_t kRttMs = 40;        // injected: the system never has one

TEST(RtpToNtpTest, NtpToMsAndWrapDirection) {
  EXPECT_EQ(NtpTimeToMs(1, 0x80000000), 1500);
  EXPECT_EQ(NtpTimeToMs(0, 0xFFFFFFFF), 1000);
  EXPECT_EQ(RtpWrapDirection(0x00001000, 0xFFFFF000), 1);
  EXPECT_EQ(RtpWrapDirection(0xFFFFF000, 0x00001000), -1);
  EXPECT_EQ(RtpWrapDirection(2000, 1000), 0);
  int64_t unwrapped = 0;
  ASSERT_TRUE(UnwrapRtpTimestamp(0x00001000, 0xFFFFF000, &unwrapped));
  EXPECT_EQ(unwrapped, 0x100001000ll);
  EXPECT_FALSE(UnwrapRtpTimestamp(0xFFFFF000, 0x00001000, &unwrapped));
}

TEST(RemoteNtpClockEstimatorTest, ReportPairTable) {
  struct Report {
    uint32_t secs;
    uint32_t frac;
    uint32_t rtp;
    bool accepted;
    size_t kept_after;
  };
  struct Case {
    const char* name;
    std::vector<Report> reports;
    double frequency_khz;  // 0: parameters not valid
  };
  const Case cases[] = {
      {"two reports one second apart", {{kS, 0, 90000, true, 1}, {kS + 1, 0, 180000, true, 2}}, 90},
      {"repeated NTP or RTP is a duplicate",
       {{kS, 0, 90000, true, 1}, {kS, 0, 95000, true, 1}, {kS + 2, 0, 90000, true, 1}},
       0},
      {"NTP not later is refused", {{kS, 0, 90000, true, 1}, {kS - 1, 0, 180000, false, 1}}, 0},
      {"RTP not later is refused", {{kS, 0, 90000, true, 1}, {kS + 1, 0, 80000, false, 1}}, 0},
      {"zero NTP is refused", {{0, 0, 90000, false, 0}}, 0},
      {"forward RTP wrap", {{kS, 0, 0xFFFFF000, true, 1}, {kS + 1, 0, 0x00001000, true, 2}}, 0x2000 / 1000.0},
      {"third report replaces the oldest",
       {{kS, 0, 90000, true, 1}, {kS + 1, 0, 180000, true, 2}, {kS + 3, 0, 540000, true, 2}},
       180},
  };
  for (const Case& c : cases) {
    test_support::FakeClock clock;
    RemoteNtpClockEstimator estimator(&clock);
    for (const Report& r : c.reports) {
      EXPECT_EQ(estimator.UpdateRtcpTimestamp(kRttMs, r.secs, r.frac, r.rtp), r.accepted) << c.name;
      EXPECT_EQ(estimator.mapping().measurements().size(), r.kept_after) << c.name;
      clock.AdvanceMs(1000);
    }
    EXPECT_EQ(estimator.mapping().valid(), c.frequency_khz != 0) << c.name;
    if (c.frequency_khz != 0)
      EXPECT_DOUBLE_EQ(estimator.mapping().frequency_khz(), c.frequency_khz) << c.name;
  }
}

TEST(RemoteNtpClockEstimatorTest, EstimateMapsThroughTheSenderClockToLocalNtp) {
  test_support::FakeClock clock;
  RemoteNtpClockEstimator estimator(&clock);
  EXPECT_EQ(estimator.Estimate(135000), -1);
  const int64_t first_arrival = clock.TimeInMilliseconds();
  ASSERT_TRUE(estimator.UpdateRtcpTimestamp(kRttMs, kS, 0, 90000));
  EXPECT_EQ(estimator.Estimate(135000), -1);  // one report: no parameters
  clock.AdvanceMs(1000);
  ASSERT_TRUE(estimator.UpdateRtcpTimestamp(kRttMs, kS + 1, 0, 180000));
  // The mapping itself: 135000 is half-way, S s + 500 ms on the sender clock.
  const SenderReportClockMapping& m = estimator.mapping();
  EXPECT_DOUBLE_EQ((135000 - m.offset()) / m.frequency_khz(), kS * 1000.0 + 500);
  // Reports arrived 1000 ms apart, each half a round trip after it was sent, so half-way
  // was captured 500 ms after the first was sent.
  const int64_t estimate = estimator.Estimate(135000);
  const int64_t expected =
      first_arrival - kRttMs / 2 + 500 + (clock.CurrentNtpInMilliseconds() - clock.TimeInMilliseconds());
  EXPECT_NEAR(static_cast<double>(estimate), static_cast<double>(expected), 2.0);
  // Before a wrap relative to the oldest report.
  EXPECT_EQ(estimator.Estimate(90000u + 0x80000001u), -1);
}

}  // namespace
