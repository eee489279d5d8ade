// RTCP sender: report schedule, what each request puts into its datagram, report blocks.
#include "core/media/rtcp/rtcp_sender.h"

#include <gtest/gtest.h>

#include <memory>

#include "../support/log_capture.h"
#include "core/media/rtcp/common_header.h"
#include "core/media/rtcp/extended_reports.h"
#include "core/media/rtcp/fir.h"
#include "core/media/rtcp/nack.h"
#include "core/media/rtcp/receiver_report.h"
#include "core/media/rtcp/transport_feedback.h"
#include "core/media/rtp/receive_statistics.h"
#include "fake_clock.h"
#include "packet_sink.h"

namespace {

using test_support::Bytes;

// The packet types of one datagram, in order.
std::vector<std::pair<int, int>> Types(const Bytes& datagram) {
  std::vector<std::pair<int, int>> types;
  const uint8_t* p = datagram.data();
  const uint8_t* end = p + datagram.size();
  rtcp::CommonHeader header;
  // A header that does not parse ends the loop early and leaves p short of end, which the check
  // after the loop reports.
  while (p < end && header.Parse(p, static_cast<size_t>(end - p))) {
    // For report packets the fmt bits hold the block count, so {201, 0} is a receiver report
    // without blocks.
    types.emplace_back(header.type(), header.fmt());
    p = header.NextPacket();
  }
  EXPECT_EQ(p, end);
  return types;
}

// Steps over index packets and parses the next one as T. The caller must know that the datagram
// holds that many packets, because the loop ends only at index. Failures are recorded with EXPECT,
// since ASSERT cannot be used in a function that returns a value.
template <typename T>
T ParseAt(const Bytes& datagram, size_t index) {
  const uint8_t* p = datagram.data();
  rtcp::CommonHeader header;
  for (size_t i = 0;; ++i) {
    EXPECT_TRUE(header.Parse(p, datagram.size() - static_cast<size_t>(p - datagram.data())));
    if (i == index) break;
    p = header.NextPacket();
  }
  T packet;
  EXPECT_TRUE(packet.Parse(header));
  return packet;
}

class RtcpSenderTest : public ::testing::Test {
 protected:
  // Feeds one packet of a 90 kHz stream into the statistics that the sender builds its report
  // blocks from. The timestamp steps by 3000 per sequence number, about 33 ms of media.
  void ReceiveRtp(uint32_t ssrc, uint16_t seq) {
    RtpHeaderInfo header;
    header.ssrc = ssrc;
    header.sequence_number = seq;
    header.timestamp = seq * 3000u;
    header.header_length = 12;
    header.payload_type_frequency = 90000;
    stats_->IncomingPacket(&header, 1000, false);
  }

  // The order matters: stats_ is built from clock_, and sender_ from clock_, stats_ and
  // transport_, so each must exist before its user and outlive it.
  test_support::FakeClock clock_;
  std::unique_ptr<ReceiveStatistics> stats_ = ReceiveStatistics::Create(&clock_);
  test_support::RecordingTransport transport_;
  rtcp::RTCPSender sender_{false, &clock_, stats_.get(), &transport_};
  RtcpFeedbackState state_;
};

TEST_F(RtcpSenderTest, NothingIsSentWhileRtcpIsOff) {
  EXPECT_FALSE(sender_.TimeToSendRTCPReport());
  EXPECT_EQ(sender_.SendRTCP(state_, kRtcpReport), -1);
  const uint16_t nack[] = {1};
  EXPECT_EQ(sender_.SendRTCP(state_, kRtcpNack, 1, nack), -1);
  rtcp::TransportFeedback fb;
  fb.SetBaseSequenceAndTime(0, 0);
  fb.AddReceivedPacket(0, 0);
  // Feedback packets go out through their own call, so the off state has to be checked there as
  // well as in SendRTCP().
  EXPECT_FALSE(sender_.SendFeedbackPacket(fb));
  EXPECT_TRUE(transport_.datagrams().empty());
}

TEST_F(RtcpSenderTest, FirstReportAt500MsThenEvery500To1500Ms) {
  const int64_t t = clock_.TimeInMilliseconds();
  sender_.SetRTCPStatus(kRtcpReducedSize);
  // One millisecond short of the first report, to pin the boundary at exactly 500 ms after RTCP is
  // turned on.
  clock_.AdvanceMs(499);
  EXPECT_FALSE(sender_.TimeToSendRTCPReport());
  clock_.AdvanceMs(1);
  EXPECT_TRUE(sender_.TimeToSendRTCPReport());
  EXPECT_EQ(sender_.NextReportTimeForTesting(), t + 500);
  // The interval may differ from report to report, so its bounds are checked over many rounds,
  // each starting at the time the previous report scheduled.
  for (int i = 0; i < 50; ++i) {
    const int64_t now = clock_.TimeInMilliseconds();
    ASSERT_EQ(sender_.SendRTCP(state_, kRtcpReport), 0);
    const int64_t delay = sender_.NextReportTimeForTesting() - now;
    EXPECT_GE(delay, 500);
    EXPECT_LE(delay, 1500);
    clock_.SetMs(sender_.NextReportTimeForTesting());
  }
}

TEST_F(RtcpSenderTest, PeriodicReportWithoutStreamsIsAnEmptyRrAndTheXr) {
  sender_.SetRTCPStatus(kRtcpReducedSize);
  sender_.EnableReferenceTimeReports(true);
  // The clock has not moved since RTCP was turned on: SendRTCP() sends at once, and the schedule
  // only answers TimeToSendRTCPReport().
  ASSERT_EQ(sender_.SendRTCP(state_, kRtcpReport), 0);
  const auto datagrams = transport_.datagrams();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(Types(datagrams[0]), (std::vector<std::pair<int, int>>{{201, 0}, {207, 0}}));
  // Just the 4-byte header and the 4-byte sender SSRC.
  EXPECT_EQ(ParseAt<rtcp::ReceiverReport>(datagrams[0], 0).BlockLength(), 8u);
  rtcp::ExtendedReports xr = ParseAt<rtcp::ExtendedReports>(datagrams[0], 1);
  ASSERT_TRUE(xr.rrtr());
  EXPECT_EQ(xr.rrtr()->ntp(), clock_.CurrentNtpTime());
  EXPECT_TRUE(xr.dlrr().sub_blocks().empty());

  // Once the remote side sent its reference time, the report answers it.
  state_.has_last_xr_rr = true;
  state_.last_xr_rr_ssrc = 77;
  state_.last_xr_rr_last_rr = 0x1234;
  state_.last_xr_rr_delay_since_last_rr = 0x100;
  ASSERT_EQ(sender_.SendRTCP(state_, kRtcpReport), 0);
  xr = ParseAt<rtcp::ExtendedReports>(transport_.datagrams()[1], 1);
  ASSERT_EQ(xr.dlrr().sub_blocks().size(), 1u);
  EXPECT_EQ(xr.dlrr().sub_blocks()[0].ssrc, 77u);
  EXPECT_EQ(xr.dlrr().sub_blocks()[0].last_rr, 0x1234u);
}

TEST_F(RtcpSenderTest, ReducedSizeNackIsAloneCompoundNackCarriesTheReport) {
  sender_.SetRTCPStatus(kRtcpReducedSize);
  sender_.EnableReferenceTimeReports(true);
  sender_.SetMediaSsrc(0xCAFE);
  // Kept to tell whether a send moved the report schedule.
  const int64_t next = sender_.NextReportTimeForTesting();
  const uint16_t nack[] = {10, 11, 12};
  ASSERT_EQ(sender_.SendRTCP(state_, kRtcpNack, 3, nack), 0);
  auto datagrams = transport_.datagrams();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(Types(datagrams[0]), (std::vector<std::pair<int, int>>{{205, 1}}));
  rtcp::Nack parsed = ParseAt<rtcp::Nack>(datagrams[0], 0);
  EXPECT_EQ(parsed.media_ssrc(), 0xCAFEu);
  EXPECT_EQ(parsed.sender_ssrc(), 0u);
  EXPECT_EQ(parsed.packet_ids(), (std::vector<uint16_t>{10, 11, 12}));
  // A NACK on its own is not a report, so the periodic one stays due at its old time.
  EXPECT_EQ(sender_.NextReportTimeForTesting(), next);

  sender_.SetRTCPStatus(kRtcpCompound);
  // The first report was due 500 ms after the start. Sending 1 ms later with at least a 500 ms
  // interval puts the next one at 501 ms or more, so the two times cannot match by chance.
  clock_.AdvanceMs(1);
  ASSERT_EQ(sender_.SendRTCP(state_, kRtcpNack, 3, nack), 0);
  datagrams = transport_.datagrams();
  // The report comes first, then the NACK, and the XR last. Compound mode needs a report at the
  // front of each datagram.
  EXPECT_EQ(Types(datagrams[1]), (std::vector<std::pair<int, int>>{{201, 0}, {205, 1}, {207, 0}}));
  EXPECT_NE(sender_.NextReportTimeForTesting(), next);
}

TEST_F(RtcpSenderTest, ReportBlocksForActiveStreamsAtMost31) {
  sender_.SetRTCPStatus(kRtcpReducedSize);
  // One stream more than fits: the count field of a receiver report has 5 bits, so 31 blocks is
  // the limit.
  for (uint32_t ssrc = 1; ssrc <= 32; ++ssrc) {
    ReceiveRtp(ssrc, 100);
    ReceiveRtp(ssrc, 101);
  }
  ASSERT_EQ(sender_.SendRTCP(state_, kRtcpReport), 0);
  rtcp::ReceiverReport rr = ParseAt<rtcp::ReceiverReport>(transport_.datagrams()[0], 0);
  ASSERT_EQ(rr.report_blocks().size(), 31u);
  EXPECT_EQ(rr.report_blocks()[0].source_ssrc(), 1u);
  EXPECT_EQ(rr.report_blocks()[0].extended_high_seq_num(), 101u);
  // state_ holds no sender report here, and both fields are 0 in that case.
  EXPECT_EQ(rr.report_blocks()[0].last_sr(), 0u);
  EXPECT_EQ(rr.report_blocks()[0].delay_since_last_sr(), 0u);
}

TEST_F(RtcpSenderTest, DelaySinceLastSrGrowsWithTheTimeSinceItArrived) {
  sender_.SetRTCPStatus(kRtcpReducedSize);
  ReceiveRtp(5, 1);
  const uint64_t arrival = clock_.CurrentNtpTime();
  // The arrival time is kept as two 32-bit halves, seconds in the upper one and the fraction in
  // the lower.
  state_.last_rr_ntp_secs = static_cast<uint32_t>(arrival >> 32);
  state_.last_rr_ntp_frac = static_cast<uint32_t>(arrival);
  // Already in compact form, so it must come back unchanged as last_sr.
  state_.remote_sr = 0xABCD1234;
  clock_.AdvanceMs(1500);
  // Gives the stream fresh traffic after the pause, so that it still counts as active when the
  // report is built.
  ReceiveRtp(5, 2);
  ASSERT_EQ(sender_.SendRTCP(state_, kRtcpReport), 0);
  rtcp::ReceiverReport rr = ParseAt<rtcp::ReceiverReport>(transport_.datagrams()[0], 0);
  ASSERT_EQ(rr.report_blocks().size(), 1u);
  EXPECT_EQ(rr.report_blocks()[0].last_sr(), 0xABCD1234u);
  EXPECT_NEAR(rr.report_blocks()[0].delay_since_last_sr(), 0x18000u, 2);  // 1.5 s
}

TEST_F(RtcpSenderTest, FirSequenceNumberCountsFromOneAndWraps) {
  sender_.SetRTCPStatus(kRtcpReducedSize);
  sender_.SetMediaSsrc(9);
  // The sequence number has 8 bits and starts at 1, so the 255th request carries 255 and the 256th
  // wraps to 0.
  for (int i = 1; i <= 256; ++i) ASSERT_EQ(sender_.SendRTCP(state_, kRtcpFir), 0);
  const auto datagrams = transport_.datagrams();
  ASSERT_EQ(datagrams.size(), 256u);
  EXPECT_EQ(Types(datagrams[0]), (std::vector<std::pair<int, int>>{{206, 4}}));
  EXPECT_EQ(ParseAt<rtcp::Fir>(datagrams[0], 0).requests()[0].seq_nr, 1);
  EXPECT_EQ(ParseAt<rtcp::Fir>(datagrams[0], 0).requests()[0].ssrc, 9u);
  EXPECT_EQ(ParseAt<rtcp::Fir>(datagrams[254], 0).requests()[0].seq_nr, 255);
  EXPECT_EQ(ParseAt<rtcp::Fir>(datagrams[255], 0).requests()[0].seq_nr, 0);
}

TEST_F(RtcpSenderTest, FailedTransportSendIsAFailure) {
  sender_.SetRTCPStatus(kRtcpReducedSize);
  // A transport result of 0 counts as a failure just like a negative one.
  for (int result : {0, -1}) {
    transport_.set_result(result);
    EXPECT_EQ(sender_.SendRTCP(state_, kRtcpFir), -1) << result;
    rtcp::TransportFeedback fb;
    fb.SetBaseSequenceAndTime(0, 0);
    fb.AddReceivedPacket(0, 0);
    EXPECT_FALSE(sender_.SendFeedbackPacket(fb)) << result;
  }
  // The same sender works again once the transport does, so the failed sends left nothing behind
  // that blocks it.
  transport_.set_result(test_support::RecordingTransport::kSentLength);
  rtcp::TransportFeedback fb;
  fb.SetBaseSequenceAndTime(0, 0);
  fb.AddReceivedPacket(0, 0);
  EXPECT_TRUE(sender_.SendFeedbackPacket(fb));
}

TEST_F(RtcpSenderTest, PliHasNoBuilderSoNothingIsSent) {
  // This fixture does not clear the shared log itself, and the exact count below needs an empty
  // start.
  test_support::LogCapture::instance().clear();
  sender_.SetRTCPStatus(kRtcpReducedSize);
  EXPECT_EQ(sender_.SendRTCP(state_, kRtcpPli), -1);
  EXPECT_TRUE(transport_.datagrams().empty());
  EXPECT_EQ(test_support::LogCapture::instance().find(2, "Could not find builder for packet type: 32").size(),
            1u);
  // The entry was consumed: the next FIR goes alone.
  ASSERT_EQ(sender_.SendRTCP(state_, kRtcpFir), 0);
  EXPECT_EQ(Types(transport_.datagrams()[0]), (std::vector<std::pair<int, int>>{{206, 4}}));
}

}  // namespace
