// Receive statistics: sequence tracking, loss figures, reordering, retransmissions, bitrate.
#include "core/media/rtp/receive_statistics.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../rtcp/fake_clock.h"
#include "core/media/rtp/receive_statistics_impl.h"
#include "core/media/rtp/recent_packet_count.h"
#include "core/media/rtp/window_rate_statistics.h"

namespace {

constexpr uint32_t kSsrc = 0x1234;
// Twelve header bytes, as Receive declares them, and 1000 bytes of payload.
constexpr size_t kPacketLength = 1012;

class ReceiveStatisticsTest : public ::testing::Test {
 protected:
  // Delivers one packet at the current time of clock_, so tests set the arrival spacing by
  // advancing the clock between calls. The 90000 Hz media clock makes 90 timestamp ticks a
  // millisecond.
  void Receive(uint16_t seq, uint32_t timestamp, bool retransmitted = false, uint32_t ssrc = kSsrc) {
    RtpHeaderInfo header;
    header.sequence_number = seq;
    header.timestamp = timestamp;
    header.ssrc = ssrc;
    header.header_length = 12;
    header.payload_type_frequency = 90000;
    stats_->IncomingPacket(&header, kPacketLength, retransmitted);
  }
  // Needs a statistician for kSsrc, so at least one packet must have arrived. Each call also
  // closes the reporting interval: a second call with no packets in between expects 0 packets and
  // reports no loss.
  RtcpStatistics Report() {
    RtcpStatistics s;
    EXPECT_TRUE(stats_->GetStatistician(kSsrc)->GetStatistics(&s, true));
    return s;
  }

  // Declared before stats_, whose initialiser takes its address, and destroyed after it.
  test_support::FakeClock clock_;
  std::unique_ptr<ReceiveStatistics> stats_ = ReceiveStatistics::Create(&clock_);
};

TEST_F(ReceiveStatisticsTest, NothingToReportBeforeAPacket) {
  EXPECT_EQ(stats_->GetStatistician(kSsrc), nullptr);
  EXPECT_TRUE(stats_->GetActiveStatisticians().empty());
}

TEST_F(ReceiveStatisticsTest, SequenceWrapCountsOnceAndExtendsTheHighest) {
  // The numbers run 65534, 65535, 0, 1. One wrap adds 65536, so the highest becomes 65536 + 1 =
  // 65537.
  uint16_t seq = 65534;
  for (int i = 0; i < 4; ++i, ++seq) {
    Receive(seq, 3000u * i);
    clock_.AdvanceMs(33);
  }
  RtcpStatistics s = Report();
  EXPECT_EQ(s.extended_max_sequence_number, 65537u);
  EXPECT_EQ(s.fraction_lost, 0);
  EXPECT_EQ(s.cumulative_lost, 0u);
}

TEST_F(ReceiveStatisticsTest, LossExampleThenRetransmissionsNeverLowerTheCumulativeLoss) {
  // The retransmissions below arrive 80 to 89 numbers behind the highest, 199. The wide threshold
  // makes them count as late packets and not as a restarted sequence.
  stats_->SetMaxReorderingThreshold(900);
  uint32_t ts = 0;
  for (uint16_t seq = 100; seq < 200; ++seq) {
    if (seq >= 110 && seq < 120) continue;
    Receive(seq, ts += 3000);
    clock_.AdvanceMs(10);
  }
  RtcpStatistics s = Report();
  EXPECT_EQ(s.packets_expected, 100);
  // 90 of 100 expected packets arrived, and the fraction is in 256ths: 10 x 256 / 100 = 25.6, cut
  // to 25.
  EXPECT_EQ(s.fraction_lost, 25);
  EXPECT_EQ(s.cumulative_lost, 10u);
  EXPECT_EQ(s.fraction_lost_in_order, 25);
  EXPECT_EQ(s.extended_max_sequence_number, 199u);

  s = Report();
  EXPECT_EQ(s.packets_expected, 0);
  EXPECT_EQ(s.fraction_lost, 0);

  for (uint16_t seq = 110; seq < 120; ++seq) Receive(seq, 30000 + 3000u * (seq - 100), true);
  for (uint16_t seq = 200; seq < 300; ++seq) {
    Receive(seq, ts += 3000);
    clock_.AdvanceMs(10);
  }
  s = Report();
  EXPECT_EQ(s.packets_expected, 100);
  EXPECT_EQ(s.fraction_lost, 0);
  // The ten retransmissions make 110 arrivals against 100 expected in this interval. The surplus
  // neither gives a negative fraction nor takes the earlier ten losses back.
  EXPECT_EQ(s.cumulative_lost, 10u);

  StreamDataCounters counters;
  stats_->GetStatistician(kSsrc)->GetDataCounters(&counters);
  // Retransmissions are part of the transmitted total: 90 + 100 first arrivals and 10 repeats.
  EXPECT_EQ(counters.transmitted.packets, 200u);
  EXPECT_EQ(counters.retransmitted.packets, 10u);
  EXPECT_EQ(counters.transmitted.payload_bytes, 200u * (kPacketLength - 12));
  uint64_t bytes = 0;
  uint32_t packets = 0;
  stats_->GetStatistician(kSsrc)->GetDataTotals(&bytes, &packets);
  // These totals include the 12 header bytes of each packet, unlike payload_bytes above.
  EXPECT_EQ(bytes, 200u * kPacketLength);
  EXPECT_EQ(packets, 200u);
}

TEST_F(ReceiveStatisticsTest, ReorderThresholdDecidesWhetherAnOldPacketIsARestart) {
  struct Case {
    int threshold;
    bool in_order;
    uint32_t extended_highest;
  };
  // Packet 1400 comes 600 behind the highest, 2000. Within a threshold of 900 it is reordering and
  // the highest stays. Beyond a threshold of 50 it counts as in order, so the lower number is
  // taken for a wrap: 65536 + 1400.
  for (const Case& c : {Case{900, false, 2000}, Case{50, true, 65536 + 1400}}) {
    stats_ = ReceiveStatistics::Create(&clock_);
    stats_->SetMaxReorderingThreshold(c.threshold);
    for (uint16_t seq = 1000; seq <= 2000; seq += 100) {
      Receive(seq, seq * 30u);
      clock_.AdvanceMs(10);
    }
    StreamStatistician* st = stats_->GetStatistician(kSsrc);
    // Asked before the packet is delivered, because its arrival can move the highest number and so
    // change the answer.
    EXPECT_EQ(st->IsPacketInOrder(1400), c.in_order) << c.threshold;
    Receive(1400, 1400 * 30u);
    EXPECT_EQ(Report().extended_max_sequence_number, c.extended_highest) << c.threshold;
  }
}

TEST_F(ReceiveStatisticsTest, ThresholdSetLaterReachesExistingStatisticians) {
  Receive(1000, 0);
  clock_.AdvanceMs(10);
  Receive(2000, 3000);
  // 600 behind already counts as in order under the starting threshold, so the opposite answer
  // below can come only from the new value reaching this statistician.
  EXPECT_TRUE(stats_->GetStatistician(kSsrc)->IsPacketInOrder(1400));
  stats_->SetMaxReorderingThreshold(900);
  EXPECT_FALSE(stats_->GetStatistician(kSsrc)->IsPacketInOrder(1400));
}

TEST_F(ReceiveStatisticsTest, RetransmissionTestUsesJitterOrMinimumRtt) {
  Receive(10, 90000);
  clock_.AdvanceMs(30);
  RtpHeaderInfo late;
  late.sequence_number = 5;
  late.timestamp = 90000 + 900;
  late.ssrc = kSsrc;
  late.payload_type_frequency = 90000;
  StreamStatistician* st = stats_->GetStatistician(kSsrc);
  // The packet comes 30 ms after the last one but its timestamp is only 900 ticks, 10 ms, later.
  // The allowance on top is 1 ms without a round-trip time and 21 ms with one of 60 ms.
  EXPECT_TRUE(st->IsRetransmitOfOldPacket(&late, 0));    // 30 > 10 + 1
  EXPECT_FALSE(st->IsRetransmitOfOldPacket(&late, 60));  // 30 > 10 + 21 fails
  late.sequence_number = 11;                             // in order: never a retransmission
  EXPECT_FALSE(st->IsRetransmitOfOldPacket(&late, 0));
}

TEST_F(ReceiveStatisticsTest, JitterFollowsArrivalSpreadAndIgnoresHugeJumps) {
  Receive(1, 0);
  clock_.AdvanceMs(20);
  Receive(2, 900);  // 10 ms of media in 20 ms: D = 900
  RtcpStatistics s = Report();
  // 20 ms of arrival is 1800 ticks, less 900 ticks of media leaves 900. One sixteenth of that
  // enters the jitter: 900 / 16 = 56.
  EXPECT_EQ(s.jitter, 56u);  // 900 x 16 kept, reported >> 4
  clock_.AdvanceMs(20);
  // The timestamp runs 500000 ticks, over five seconds, ahead of the arrival time, so this
  // difference is left out of the jitter.
  Receive(3, 900 + 500000 + 1800);
  EXPECT_EQ(Report().jitter, 56u);
}

TEST_F(ReceiveStatisticsTest, BitrateOverTheLastSecond) {
  // The window is 1000 ms and the scale 8000 turns bytes per millisecond into bits per second:
  // 2000 bytes in a full window give 2000 x 8000 / 1000 = 16000.
  WindowRateStatistics rate(1000, 8000);
  rate.Update(1000, 0);
  EXPECT_EQ(rate.Rate(0), 0u);
  rate.Update(1000, 500);
  EXPECT_EQ(rate.Rate(999), 16000u);
  // The sample from time 0 has left the window by now and the one from 500 remains.
  EXPECT_EQ(rate.Rate(1200), 8000u);
  rate.Update(5, 100);  // older than the window start
  EXPECT_EQ(rate.Rate(1200), 8000u);
}

TEST_F(ReceiveStatisticsTest, SilentStreamLeavesTheActiveSetButKeepsItsStatistician) {
  Receive(1, 0, false, 1);
  Receive(1, 0, false, 2);
  clock_.AdvanceMs(4000);
  Receive(2, 3000, false, 2);
  // SSRC 1 has now been silent for 8001 ms and SSRC 2 for 4001 ms, so the limit for the active set
  // lies between the two.
  clock_.AdvanceMs(4001);
  StatisticianMap active = stats_->GetActiveStatisticians();
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active.begin()->first, 2u);
  EXPECT_NE(stats_->GetStatistician(1), nullptr);
}

TEST_F(ReceiveStatisticsTest, SpoofedSsrcsPushOutTheIdlestAndLeaveTheLiveStream) {
  uint16_t seq = 1;
  for (uint32_t spoofed = 1; spoofed <= 5000; ++spoofed) {
    // The live stream gets a packet in each round, so it is never the idlest, while each spoofed
    // SSRC brings a single packet and then falls silent.
    Receive(seq++, 3000u * spoofed);
    Receive(1, 0, false, 0x10000 + spoofed);
    clock_.AdvanceMs(1);
  }
  StatisticianMap active = stats_->GetActiveStatisticians();
  EXPECT_EQ(active.size(), ReceiveStatisticsImpl::kMaxStatisticians);
  ASSERT_NE(stats_->GetStatistician(kSsrc), nullptr);
  EXPECT_EQ(Report().extended_max_sequence_number, 5000u);
  EXPECT_EQ(stats_->GetStatistician(0x10001), nullptr);
  EXPECT_NE(stats_->GetStatistician(0x10000 + 5000), nullptr);
}

// Spoofed SSRCs between two packets of the stream the session follows replace other SSRCs,
// never that stream: its statistician keeps its history.
TEST_F(ReceiveStatisticsTest, SpoofedSsrcsBetweenTwoLivePacketsNeverPushOutTheFollowedStream) {
  struct Case {
    const char* name;
    uint32_t spoofed;       // SSRCs between the two live packets
    uint16_t oldPackets;    // > 0: the sender left an older SSRC that brought these, one per 33 ms
    uint16_t livePackets;   // then the live SSRC brings these before the spoofed ones
    int64_t liveSpacingMs;  // between its packets
  };
  const Case cases[] = {
      {"one more SSRC than the set holds", ReceiveStatisticsImpl::kMaxStatisticians, 0, 100, 1},
      {"a flood of SSRCs", 5000, 0, 100, 1},
      // The old SSRC, silent for 6 s, brought 600 packets in all, the live one 181.
      {"6 s after the sender moved to a new SSRC", ReceiveStatisticsImpl::kMaxStatisticians, 600, 180, 33},
  };
  constexpr uint32_t kOldSsrc = 0x777;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case drops the earlier statisticians; the clock simply runs on.
    stats_ = std::make_unique<ReceiveStatisticsImpl>(&clock_);
    for (uint16_t seq = 1; seq <= c.oldPackets; ++seq) {
      Receive(seq, 3000u * seq, false, kOldSsrc);
      clock_.AdvanceMs(33);
    }
    // In the third case the live packets span 180 x 33 ms, about 6 s. Of the 600 old packets
    // roughly 60 at most are then still within the last eight seconds, so recent counts favour the
    // live SSRC where lifetime totals would favour the old one.
    uint16_t seq = 1;
    for (; seq <= c.livePackets; ++seq) {
      Receive(seq, 3000u * seq);
      clock_.AdvanceMs(c.liveSpacingMs);
    }
    for (uint32_t spoofed = 1; spoofed <= c.spoofed; ++spoofed) {
      Receive(1, 0, false, 0x10000 + spoofed);
      clock_.AdvanceMs(1);
    }
    // seq left the loop one past the last live packet, so this continues the sequence without a
    // gap.
    Receive(seq, 3000u * seq);
    ASSERT_NE(stats_->GetStatistician(kSsrc), nullptr);
    uint64_t bytes = 0;
    uint32_t packets = 0;
    stats_->GetStatistician(kSsrc)->GetDataTotals(&bytes, &packets);
    // A statistician that had been replaced and created again would show 1 packet here, not 101 or
    // 181.
    EXPECT_EQ(packets, c.livePackets + 1u);
    const RtcpStatistics report = Report();
    EXPECT_EQ(report.extended_max_sequence_number, c.livePackets + 1u);
    EXPECT_EQ(report.cumulative_lost, 0u);
    EXPECT_EQ(stats_->GetActiveStatisticians().size(), ReceiveStatisticsImpl::kMaxStatisticians);
    EXPECT_NE(stats_->GetStatistician(0x10000 + c.spoofed), nullptr);
    if (c.oldPackets > 0) {
      EXPECT_EQ(stats_->GetStatistician(kOldSsrc), nullptr);
    }
  }
}

// The count behind that choice: the packets of the current second and the seven before it.
TEST(RecentPacketCount, CountsTheLastEightSeconds) {
  struct Case {
    const char* name;
    std::vector<int64_t> packetsAtMs;
    int64_t countAtMs;
    uint64_t expected;
  };
  // Times fall into whole seconds. A count at 109500 covers seconds 102 to 109, eight of the ten
  // packets; at 112500 it covers 105 to 112, which leaves five. At 109000 the packets of seconds
  // 100 and 101 are both outside.
  const Case cases[] = {
      {"one a second for 10 s",
       {100000, 101000, 102000, 103000, 104000, 105000, 106000, 107000, 108000, 109000},
       109500,
       8},
      {"the same, counted 3 s after the last",
       {100000, 101000, 102000, 103000, 104000, 105000, 106000, 107000, 108000, 109000},
       112500,
       5},
      {"a packet after a silence longer than the window", {100000, 100500, 101000, 120000}, 120000, 1},
      {"nothing for longer than the window", {100000, 101000}, 109000, 0},
      {"a clock that went back counts in the newest second", {105000, 104000}, 105000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecentPacketCount count;
    for (int64_t ms : c.packetsAtMs) count.Add(ms);
    EXPECT_EQ(count.Count(c.countAtMs), c.expected);
  }
}

}  // namespace
