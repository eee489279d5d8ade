// Inter-frame delay, the Kalman jitter estimator and the RTT filter against the
// values they must give.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/media/jitter_buffer/inter_frame_delay.h"
#include "core/media/jitter_buffer/jitter_estimator.h"
#include "core/media/jitter_buffer/rtt_filter.h"
#include "fake_clock.h"

using jb_test::FakeClock;

// The delay is the time between arrivals less the time between timestamps at 90 ticks per
// millisecond, rounded to the nearest: 40 - 33.3 gives 7 and 20 - 33.3 gives -13. In the refused
// case 9000 is measured against 6000 at 100 ms; had the refused step been remembered, the result
// would be -84.
TEST(InterFrameDelay, DelaysReorderingAndWrap) {
  struct Step {
    uint32_t timestamp;
    int64_t arrivalMs;
    bool accepted;
    int64_t delay;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"33 ms for 3000 ticks is on time", {{3000, 100, true, 0}, {6000, 133, true, 0}}},
      {"40 ms for 3000 ticks is 7 late", {{3000, 100, true, 0}, {6000, 140, true, 7}}},
      {"early frame is negative", {{3000, 100, true, 0}, {6000, 120, true, -13}}},
      {"older timestamp is refused and changes nothing",
       {{6000, 100, true, 0}, {3000, 150, false, 0}, {9000, 133, true, 0}}},
      {"one wrap", {{0xFFFFFFF0, 100, true, 0}, {16, 100, true, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VCMInterFrameDelay ifd(0);
    for (const Step& s : c.steps) {
      // Starting from 99 shows that the delay is written at every step, also when the timestamp is
      // refused.
      int64_t delay = 99;
      EXPECT_EQ(s.accepted, ifd.CalculateDelay(s.timestamp, &delay, s.arrivalMs));
      EXPECT_EQ(s.delay, delay);
    }
  }
}

TEST(JitterEstimator, InitialEstimateAndNackShare) {
  FakeClock clock;
  VCMJitterEstimator estimator(&clock, 0, 0);
  // Noise margin 2.33 * 2 - 30 is below 1, so 1 + 10 + 0.5 truncated.
  EXPECT_EQ(11, estimator.GetJitterEstimate(1.0));

  estimator.AddRttSample(100);
  estimator.CountNackedFrame();
  estimator.CountNackedFrame();
  EXPECT_EQ(11, estimator.GetJitterEstimate(1.0));
  // The round trip counts from the third NACKed frame on: 11 + 100 = 111. A factor of 0.0 takes
  // that share away again.
  estimator.CountNackedFrame();
  EXPECT_EQ(111, estimator.GetJitterEstimate(1.0));
  EXPECT_EQ(11, estimator.GetJitterEstimate(0.0));
  estimator.ClearNackCount();
  EXPECT_EQ(11, estimator.GetJitterEstimate(1.0));
}

TEST(JitterEstimator, FirstFrameAndZeroSize) {
  FakeClock clock;
  VCMJitterEstimator estimator(&clock, 0, 0);
  // A frame of size 0 is ignored, so the 500 checked next is the starting average and not the
  // delay passed in.
  estimator.AddFrameSample(500, 0, false);
  EXPECT_DOUBLE_EQ(500.0, estimator.avgFrameSize());
  EXPECT_DOUBLE_EQ(4.0, estimator.noiseVariance());
  // The first frame seeds sizes only: no noise or channel update.
  estimator.AddFrameSample(500, 1000, false);
  EXPECT_DOUBLE_EQ(4.0, estimator.noiseVariance());
  EXPECT_DOUBLE_EQ(1.0 / 64000, estimator.slope());
  EXPECT_DOUBLE_EQ(0.0, estimator.offset());
  EXPECT_EQ(11, estimator.GetJitterEstimate(1.0));
}

// Samples of 60 and -60 cancel out in pairs, so what raises the estimate is the spread of the
// delays, not a lasting offset.
TEST(JitterEstimator, SteadyStreamStaysLowAndJitterRaisesIt) {
  FakeClock clock;
  VCMJitterEstimator steady(&clock, 0, 0);
  for (int i = 0; i < 200; ++i) {
    clock.AdvanceMs(33);
    steady.AddFrameSample(0, 1000, false);
  }
  EXPECT_EQ(11, steady.GetJitterEstimate(1.0));

  VCMJitterEstimator jittery(&clock, 0, 0);
  for (int i = 0; i < 200; ++i) {
    clock.AdvanceMs(33);
    jittery.AddFrameSample(i % 2 == 0 ? 60 : -60, 1000, false);
  }
  const int estimate = jittery.GetJitterEstimate(1.0);
  EXPECT_GT(estimate, 100);
  EXPECT_LE(estimate, 10010);
}

TEST(RttFilter, CapsIgnoresLeadingZerosAndKeepsMaximum) {
  VCMRttFilter filter;
  filter.AddSample(0);
  EXPECT_EQ(0, filter.FilteredRtt());
  filter.AddSample(5000);
  EXPECT_EQ(3000, filter.FilteredRtt());

  VCMRttFilter f2;
  // The filter gives the largest sample, 120, not the last one or the mean.
  for (int64_t r : {100, 120, 80, 110}) f2.AddSample(r);
  EXPECT_EQ(120, f2.FilteredRtt());
  f2.Reset();
  EXPECT_EQ(0, f2.FilteredRtt());
}

// The maximum so far is 302. The restart must drop it too, or the result would stay there instead
// of falling to 20.
TEST(RttFilter, DownwardJumpRestartsFromRecentSamples) {
  VCMRttFilter filter;
  for (int i = 0; i < 20; ++i) filter.AddSample(300 + (i % 3));
  // Five samples far below the average count as a jump: the filter restarts from them.
  for (int i = 0; i < 5; ++i) filter.AddSample(20);
  EXPECT_EQ(20, filter.FilteredRtt());
}
