// Timestamp extrapolation and playout timing on an injected clock.
#include "core/media/jitter_buffer/timing.h"

#include <gtest/gtest.h>

#include "core/media/base/metrics.h"
#include "core/media/jitter_buffer/codec_timer.h"
#include "core/media/jitter_buffer/percentile_tracker.h"
#include "core/media/jitter_buffer/timestamp_extrapolator.h"
#include "fake_clock.h"

using jb_test::FakeClock;

TEST(TimestampExtrapolator, BeforeAndAfterTheFirstUpdate) {
  TimestampExtrapolator ex(1000);
  EXPECT_EQ(-1, ex.ExtrapolateLocalTime(90000));
  ex.Update(1000, 90000);
  // 9000 ticks at 90 kHz are 100 ms, added to the update at 1000.
  EXPECT_EQ(1100, ex.ExtrapolateLocalTime(99000));
}

TEST(TimestampExtrapolator, LongSilenceResets) {
  TimestampExtrapolator ex(0);
  ex.Update(1000, 90000);
  ex.Update(1100, 99000);
  // The gap is 12101 - 1100 = 11001 ms, while the media moved only 1 s. After the restart the
  // estimate is simply 12101 + 100 = 12201, with no trace of the earlier samples.
  ex.Update(12101, 99000 + 90000);  // more than 10 s later: starts over there
  EXPECT_EQ(12201, ex.ExtrapolateLocalTime(99000 + 90000 + 9000));
}

TEST(TimestampExtrapolator, OlderTimestampChangesNothing) {
  TimestampExtrapolator a(0), b(0);
  for (TimestampExtrapolator* ex : {&a, &b}) {
    ex->Update(1000, 90000);
    ex->Update(1033, 93000);
    ex->Update(1066, 96000);
  }
  // 80000 lies behind the last timestamp, 96000. Only b sees it, so equal results show that it
  // left the estimate alone.
  b.Update(1100, 80000);
  EXPECT_EQ(a.ExtrapolateLocalTime(99000), b.ExtrapolateLocalTime(99000));
}

TEST(TimestampExtrapolator, ForwardWrap) {
  TimestampExtrapolator ex(0);
  ex.Update(1000, 0xFFFFFF00);
  // 0x100 is 512 ticks later: 5.7 ms.
  EXPECT_EQ(1006, ex.ExtrapolateLocalTime(0x00000100));
}

TEST(TimestampExtrapolator, SteadyStreamConverges) {
  TimestampExtrapolator ex(0);
  // The real rate here is 3000 / 33, about 90.9 ticks per ms. At a nominal 90, 300000 ticks would
  // be 3333 ms instead of 3300, far outside the tolerance, so the rate has to be learned.
  for (int i = 0; i < 100; ++i) ex.Update(1000 + i * 33, 3000u * i);
  EXPECT_NEAR(1000 + 100 * 33, ex.ExtrapolateLocalTime(300000), 2);
}

class TimingTest : public ::testing::Test {
 protected:
  FakeClock clock{10000};
  VCMTiming timing{&clock};
};

TEST_F(TimingTest, RenderTimeBeforeAnyUpdateAndWithZeroPlayoutDelays) {
  timing.SetJitterDelay(40);
  // No update yet: now plus the current delay, clamped to the playout delays.
  EXPECT_EQ(10000 + 40, timing.RenderTimeMs(3000, 10000));
  timing.SetMinPlayoutDelay(60);
  EXPECT_EQ(10000 + 60, timing.RenderTimeMs(3000, 10000));
  timing.SetMinPlayoutDelay(0);
  // With both limits at 0 the jitter delay of 40 is ignored and the frame is due at once.
  timing.SetMaxPlayoutDelay(0);
  EXPECT_EQ(10000, timing.RenderTimeMs(3000, 10000));
}

TEST_F(TimingTest, JitterDelaySeedsCurrentDelayOnce) {
  timing.SetJitterDelay(50);
  EXPECT_EQ(50, timing.CurrentDelayMs());
  timing.SetJitterDelay(80);
  EXPECT_EQ(50, timing.CurrentDelayMs());
  // The target is the jitter delay of 80 plus the default render delay of 10. The current delay
  // stays at its seed of 50 until UpdateCurrentDelay moves it.
  EXPECT_EQ(90, timing.TargetDelay());
}

TEST_F(TimingTest, CurrentDelayFollowsTargetByMediaTime) {
  // With no render delay, the target equals the jitter delay.
  timing.SetRenderDelay(0);
  timing.SetJitterDelay(50);
  timing.UpdateCurrentDelay(90000);
  ASSERT_EQ(50, timing.CurrentDelayMs());
  timing.SetJitterDelay(60);

  struct Step {
    uint32_t timestamp;
    int expected;
  };
  // The delay may move 100 ms per second of media: 3000 * 100 / 90000 gives 3 after truncation. A
  // step too small to allow 1 ms does not store its timestamp, so small steps add up: 93900 is
  // measured from 93000, not from 93450.
  const Step steps[] = {
      {90000 + 3000, 53},         // 3000 ticks allow 3 ms
      {90000 + 3450, 53},         // 450 ticks allow nothing yet
      {90000 + 3900, 54},         // 900 ticks since the last stored timestamp allow 1 ms
      {90000 + 1000, 54},         // an older frame leaves the delay as it is
      {90000 + 3900 + 9000, 60},  // 9000 ticks allow 10 ms, capped at the target
  };
  for (const Step& s : steps) {
    timing.UpdateCurrentDelay(s.timestamp);
    EXPECT_EQ(s.expected, timing.CurrentDelayMs()) << s.timestamp;
  }
}

TEST_F(TimingTest, CurrentDelayAcrossTheTimestampWrap) {
  timing.SetRenderDelay(0);
  timing.SetJitterDelay(50);
  timing.UpdateCurrentDelay(0xFFFFF000);
  timing.SetJitterDelay(80);
  // Without wrap handling this would count as an older frame and leave the delay at 50.
  timing.UpdateCurrentDelay(0x00001000);  // 8192 ticks later: 9 ms allowed
  EXPECT_EQ(59, timing.CurrentDelayMs());
}

TEST_F(TimingTest, WaitingTimeAndReset) {
  // The wait is the time to rendering less the render delay of 10: 5 - 10 is floored at 0, and 30
  // - 10 gives 20.
  EXPECT_EQ(0u, timing.MaxWaitingTime(10005, 10000));
  EXPECT_EQ(20u, timing.MaxWaitingTime(10030, 10000));
  timing.SetRenderDelay(30);
  timing.SetMaxPlayoutDelay(5000);
  timing.SetJitterDelay(50);
  timing.Reset();
  int decode, maxDecode, current, target, jitter, minPlayout, render;
  // The outputs are filled in even though the call returns false. Reset brings back the render
  // delay of 10 but keeps the maximum playout delay.
  EXPECT_FALSE(timing.GetTimings(&decode, &maxDecode, &current, &target, &jitter, &minPlayout, &render));
  EXPECT_EQ(10, render);
  EXPECT_EQ(0, current);
  EXPECT_EQ(0, jitter);
  EXPECT_EQ(5000, timing.MaxPlayoutDelay());
}

TEST_F(TimingTest, RenderTimeFollowsTheExtrapolatedArrival) {
  timing.SetJitterDelay(20);
  for (int i = 0; i < 10; ++i) timing.AddFrameTimestamp(3000u * i, 10000 + 33 * i);
  // Lifts the current delay from its seed of 20 to the target of 30, jitter plus render delay.
  // Timestamp 30000 is the frame after the last one added, expected at 10330.
  timing.UpdateCurrentDelay(30000);
  EXPECT_NEAR(10000 + 330 + 30, timing.RenderTimeMs(30000, 10300), 2);
}

TEST(PercentileTracker, NinetyFifthPercentile) {
  PercentileTracker tracker(0.95f);
  EXPECT_EQ(0, tracker.Value());
  // Inserted in falling order, so the tracker has to sort. With 21 values the index is 0.95 * 20 =
  // 19, counted from 0, which is 20; with 20 left it is 18, which is 19.
  for (int v = 21; v >= 1; --v) tracker.Insert(v);
  EXPECT_EQ(20, tracker.Value());
  EXPECT_TRUE(tracker.Erase(20));
  EXPECT_EQ(19, tracker.Value());
  EXPECT_FALSE(tracker.Erase(100));
}

TEST(CodecTimer, IgnoresStartUpAndForgetsOldSamples) {
  VCMCodecTimer timer;
  // The first five samples are discarded, so the 500s never show and the sixth sample alone sets
  // the result.
  for (int i = 0; i < 5; ++i) timer.AddSample(500, i);
  EXPECT_EQ(0, timer.RequiredDecodeTime());
  timer.AddSample(7, 100);
  EXPECT_EQ(7, timer.RequiredDecodeTime());
  timer.AddSample(3, 10200);  // the sample at 100 ms is now more than 10 s old
  EXPECT_EQ(3, timer.RequiredDecodeTime());
}

TEST(TimingHistograms, DecodeStatisticsReportedAtDestruction) {
  EnableMetrics();
  ClearAllSamples();
  FakeClock clock(0);
  {
    // The inner scope destroys the timing object, which reports the histograms, before they are
    // counted; the clock outlives it.
    VCMTiming timing(&clock);
    for (int i = 0; i < 400; ++i) {
      // Render time 5 ms ahead with a 10 ms render delay: every frame is late by 5 ms.
      timing.RecordDecodeTime(3000u * i, 4, clock.TimeInMilliseconds(), clock.TimeInMilliseconds() + 5);
      clock.AdvanceMs(33);
    }
  }
  // 400 frames take 13.2 s of clock time; 31 fits a run counted as 13 whole seconds, 400 / 13 =
  // 30.8.
  EXPECT_EQ(1, CountOfSample("Video.DecodedFramesPerSecond", 31));
  EXPECT_EQ(1, CountOfSample("Video.DelayedFramesToRenderer", 100));
  EXPECT_EQ(1, CountOfSample("Video.DelayedFramesToRenderer_AvgDelayInMs", 5));
}
