/*
 * Feeds sequence numbers, loss counts and byte counts to the statistics, closes rounds by hand and
 * checks the rates of the round and of the whole run. It then checks how a report reaches its
 * receivers and how the timer handler triggers one.
 */
#include "core/media/common/media_statistics.h"

#include <gtest/gtest.h>

#include "core/media/common/base_media_session_listener.h"
#include "core/media/common/ovixcast2_session_statistics_handler.h"
#include "media_output_fakes.h"

using namespace media_output_test;

namespace {

struct Round {
  float kbpsRound, lostRateRound, kbps, lostRate;
};

// Closing a round also starts the next one: round figures begin again from zero while the totals
// go on.
Round close(MediaStatistics& s) {
  Round r{};
  s.RoundCheck(&r.kbpsRound, &r.lostRateRound, &r.kbps, &r.lostRate);
  return r;
}

TEST(MediaStatistics, LossRatesPerRoundAndTotal) {
  MediaStatistics s;
  s.addSequence(10, 0);
  // 125000 bytes are 1000 kbit, and the expected 1000 kbps counts the round as one second.
  s.addBytes(125000);
  Round r1 = close(s);
  EXPECT_FLOAT_EQ(r1.kbpsRound, 1000.0f);
  EXPECT_FLOAT_EQ(r1.lostRateRound, 0.0f);

  s.addSequence(50, 0);
  // Expected packets run from the last number of the previous round: 109 - 10 = 99, of which 3 are
  // lost.
  s.addSequence(109, 3);
  Round r2 = close(s);
  EXPECT_NEAR(r2.lostRateRound, 3.0 / 99.0, 1e-6);
  EXPECT_NEAR(r2.lostRate, 3.0 / 99.0, 1e-6);
  EXPECT_FLOAT_EQ(r2.kbpsRound, 0.0f);
  EXPECT_FLOAT_EQ(r2.kbps, 500.0f);  // the average keeps falling with empty rounds

  Round r3 = close(s);  // no datagram at all
  EXPECT_FLOAT_EQ(r3.kbpsRound, 0.0f);
  EXPECT_FLOAT_EQ(r3.lostRateRound, 0.0f);
  EXPECT_NEAR(r3.kbps, 1000.0f / 3, 1e-3);
}

TEST(MediaStatistics, SequenceWrapAndImpossibleLoss) {
  MediaStatistics s;
  s.addSequence(65530, 0);
  close(s);
  s.addSequence(65535, 0);
  // 4 - 65530 modulo 65536 is 10, so one loss gives 0.1.
  s.addSequence(4, 1);  // wraps inside the round: 10 expected
  Round r = close(s);
  EXPECT_NEAR(r.lostRateRound, 0.1, 1e-6);
  // Loss at or above the expected count (a sender restarting its numbers) is not a rate above 1.
  s.addSequence(6, 5);
  // From 4 to 6 only two packets are expected but five are reported lost, so the rate falls back
  // to 0.
  Round bad = close(s);
  EXPECT_FLOAT_EQ(bad.lostRateRound, 0.0f);
}

class Listener : public BaseMediaSessionListener {
 public:
  void onMediaSessionStatusNOK() override {}
  void onRequestIFrame() override {}
  void onMediaStatistics(const OvixCastMediaStatistics* v, const OvixCastMediaStatistics* a) override {
    video = *v;
    audio = *a;
    ++calls;
  }
  OvixCastMediaStatistics video{}, audio{};
  int calls = 0;
};

// A null audio source still produces a record, with absent set and zero rates, since both
// receivers read both pointers.
TEST(MediaStatistics, TickReportsAbsentMediaAndReachesBothReceivers) {
  MediaStatistics video;
  video.addBytes(1000);
  RecordingChannel channel;
  Listener listener;
  reportMediaStatistics(1, &video, nullptr, &channel, &listener);
  ASSERT_EQ(channel.stats.size(), 1u);
  EXPECT_EQ(channel.stats[0].first.absent, 0);
  EXPECT_FLOAT_EQ(channel.stats[0].first.kbpsRound, 8.0f);
  EXPECT_EQ(channel.stats[0].second.absent, 1);
  EXPECT_FLOAT_EQ(channel.stats[0].second.kbps, 0.0f);
  EXPECT_EQ(listener.calls, 1);
  EXPECT_EQ(listener.audio.absent, 1);
  reportMediaStatistics(1, nullptr, nullptr, nullptr, nullptr);  // nobody to tell
}

TEST(MediaStatistics, HandlerCallsTheSessionAndStays) {
  struct Reporter : MediaStatisticsReporter {
    void reportStatistics() override { ++n; }
    int n = 0;
  } reporter;
  OvixCast2SessionStatisticsHandler handler(&reporter);
  // Returning 0 keeps the handler registered with ACE; -1 would have it closed after the first
  // tick.
  EXPECT_EQ(handler.handle_timeout(ACE_Time_Value::zero, nullptr), 0);
  EXPECT_EQ(reporter.n, 1);
  OvixCast2SessionStatisticsHandler none(nullptr);
  EXPECT_EQ(none.handle_timeout(ACE_Time_Value::zero, nullptr), 0);
}

}  // namespace
