// RTCP receiver: what it keeps from incoming compound datagrams and what it ignores.
#include "core/media/rtcp/rtcp_receiver.h"

#include <gtest/gtest.h>

#include "../support/log_capture.h"
#include "core/media/rtcp/compact_ntp.h"
#include "core/media/rtcp/compound_packet.h"
#include "core/media/rtcp/extended_reports.h"
#include "core/media/rtcp/fir.h"
#include "core/media/rtcp/nack.h"
#include "core/media/rtcp/receiver_report.h"
#include "core/media/rtcp/remb.h"
#include "core/media/rtcp/sender_report.h"
#include "core/media/rtcp/transport_feedback.h"
#include "fake_clock.h"
#include "packet_sink.h"

namespace {

using test_support::Bytes;

// Shows up in decimal, as 24301, in the log text that the first test looks for.
constexpr uint32_t kSenderSsrc = 0x5EED;

// Serializes the packets into one datagram in the order given. The pointers are used only until
// ToBuffer() returns, so callers can pass addresses of locals. Append() takes a non-const pointer
// while the list holds const ones, hence the cast.
Bytes Compound(std::initializer_list<const rtcp::RtcpPacket*> packets) {
  rtcp::CompoundPacket compound;
  for (const rtcp::RtcpPacket* p : packets) compound.Append(const_cast<rtcp::RtcpPacket*>(p));
  return compound.ToBuffer();
}

// Counts the intra frame requests that get past the receiver's FIR filter. The SSRC is ignored, so
// tests can check how many requests arrived but not whom they were for.
class CountingIntraObserver : public rtcp::RtcpIntraFrameObserver {
 public:
  void OnReceivedIntraFrameRequest(uint32_t) override { ++requests; }
  int requests = 0;
};

class RtcpReceiverTest : public ::testing::Test {
 protected:
  // The log capture is one shared instance, so lines from an earlier test would otherwise add to
  // the exact counts that Logged() returns.
  RtcpReceiverTest() { test_support::LogCapture::instance().clear(); }

  bool Receive(const Bytes& datagram) { return receiver_.IncomingPacket(datagram.data(), datagram.size()); }
  size_t Logged(uint32_t level, const std::string& text) {
    return test_support::LogCapture::instance().find(level, text).size();
  }

  // clock_ and intra_ must stay declared before receiver_, which is built with pointers to them
  // and is destroyed first.
  test_support::FakeClock clock_;
  CountingIntraObserver intra_;
  rtcp::RTCPReceiver receiver_{&clock_, false, nullptr, &intra_, nullptr};
};

TEST_F(RtcpReceiverTest, ReportBlocksAreDroppedRrtrIsKeptAndDlrrGivesTheRoundTrip) {
  receiver_.EnableXrRtt(true);
  // Our own reference time went out 600 ms ago; the sender held it for 500 ms.
  const uint64_t our_rrtr_ntp = clock_.CurrentNtpTime();
  // With the 0x8000 delay in the DLRR entry below, which is 32768 / 65536 s or 500 ms, this leaves
  // 600 - 500 = 100 ms of round trip.
  clock_.AdvanceMs(600);

  rtcp::ReceiverReport rr;
  rr.SetSenderSsrc(kSenderSsrc);
  rtcp::ReportBlock block;
  block.SetMediaSsrc(0);
  block.SetFractionLost(3);
  rr.AppendBlock(block);
  rtcp::ExtendedReports rrtr;
  rrtr.SetSenderSsrc(kSenderSsrc);
  // The compact form is the middle 32 bits of the 64-bit NTP time, so this value must come back as
  // last_rr 0x11112222.
  rrtr.SetReferenceTime(0x0000111122220000ull);
  rtcp::ExtendedReports dlrr;
  dlrr.SetSenderSsrc(kSenderSsrc);
  dlrr.AppendDlrrEntry(rtcp::DlrrEntry{0, rtcp::CompactNtp(our_rrtr_ntp), 0x8000});
  ASSERT_TRUE(Receive(Compound({&rr, &rrtr, &dlrr})));

  // The log line is the evidence that the block was parsed. The -1 below shows that nothing from
  // it was stored for this sender.
  EXPECT_EQ(Logged(4,
                   "============== RTCPReceiver::HandleReportBlock, source_ssrc(): 0, remote_ssrc:24301, "
                   "fraction_lost:3"),
            1u);
  EXPECT_EQ(receiver_.GetRoundTripTimes(kSenderSsrc, nullptr, nullptr, nullptr, nullptr), -1);

  int64_t rtt = 0;
  ASSERT_TRUE(receiver_.GetAndResetXrRrRtt(&rtt));
  // Compact NTP counts in 1/65536 s and the result is in whole milliseconds, so rounding may shift
  // it by one.
  EXPECT_NEAR(rtt, 100, 1);
  // The first read consumed the measurement. A second one needs a new DLRR.
  EXPECT_FALSE(receiver_.GetAndResetXrRrRtt(&rtt));

  // The delay is worked out when the info is read, not when the RRTR arrives, so time passing
  // after Receive() has to show up in it.
  clock_.AdvanceMs(250);
  rtcp::DlrrEntry info;
  ASSERT_TRUE(receiver_.GetXrReceiveTimeInfo(&info));
  EXPECT_EQ(info.ssrc, kSenderSsrc);
  EXPECT_EQ(info.last_rr, 0x11112222u);
  EXPECT_NEAR(info.delay_since_last_rr, 0x4000u, 2);  // 250 ms in 1/65536 s
}

TEST_F(RtcpReceiverTest, DlrrEdgeCases) {
  // A last RR of 0 means the peer has not seen a reference time from us, so there is no send time
  // to measure from.
  rtcp::ExtendedReports zero;
  zero.AppendDlrrEntry(rtcp::DlrrEntry{1, 0, 0});
  // Last RR equals the current time and the delay is 0x10000, one full second, so their sum lies 1
  // s in the future. The clock never moves in this test, which lets the same packet serve both
  // sends.
  rtcp::ExtendedReports ahead;
  ahead.AppendDlrrEntry(rtcp::DlrrEntry{1, rtcp::CompactNtp(clock_.CurrentNtpTime()), 0x10000});

  // XR status off: nothing is measured.
  ASSERT_TRUE(Receive(Compound({&ahead})));
  EXPECT_EQ(Logged(3, "HandleXrDlrrReportBlock, error: xr_rrtr_status_ is false"), 1u);
  int64_t rtt = 0;
  EXPECT_FALSE(receiver_.GetAndResetXrRrRtt(&rtt));

  receiver_.EnableXrRtt(true);
  ASSERT_TRUE(Receive(Compound({&zero})));
  EXPECT_EQ(Logged(3, "HandleXrDlrrReportBlock, error: send_time_ntp is 0"), 1u);
  EXPECT_FALSE(receiver_.GetAndResetXrRrRtt(&rtt));

  // Delay and last RR add up to more than now: clock skew gives 1 ms.
  ASSERT_TRUE(Receive(Compound({&ahead})));
  ASSERT_TRUE(receiver_.GetAndResetXrRrRtt(&rtt));
  EXPECT_EQ(rtt, 1);
  rtcp::DlrrEntry info;
  EXPECT_FALSE(receiver_.GetXrReceiveTimeInfo(&info));  // no RRTR came
}

TEST_F(RtcpReceiverTest, SenderReportIsKeptOnlyForTheRemoteSsrc) {
  rtcp::SenderReport sr;
  sr.SetSenderSsrc(kSenderSsrc);
  sr.SetNtp(0x0000AAAA00008000ull);
  sr.SetRtpTimestamp(90000);
  ASSERT_TRUE(Receive(Compound({&sr})));
  // The datagram was accepted, yet no remote SSRC has been set, so the report is not kept. Null
  // output pointers are allowed when only the return value matters.
  EXPECT_FALSE(receiver_.GetLastSenderReport(nullptr, nullptr, nullptr, nullptr, nullptr));

  receiver_.ResetRemoteSsrc(kSenderSsrc);
  ASSERT_TRUE(Receive(Compound({&sr})));
  uint32_t secs = 0, frac = 0, arrival_secs = 0, arrival_frac = 0, rtp = 0;
  ASSERT_TRUE(receiver_.GetLastSenderReport(&secs, &frac, &arrival_secs, &arrival_frac, &rtp));
  EXPECT_EQ(secs, 0xAAAAu);
  EXPECT_EQ(frac, 0x8000u);
  EXPECT_EQ(rtp, 90000u);
  // The arrival time comes from the local clock, not from the report. The clock has not moved
  // since Receive(), so the match is exact.
  EXPECT_EQ((static_cast<uint64_t>(arrival_secs) << 32) | arrival_frac, clock_.CurrentNtpTime());

  // Changing the remote SSRC also discards the stored report, so one sender's timing cannot be
  // read as another's.
  receiver_.ResetRemoteSsrc(kSenderSsrc + 1);
  EXPECT_FALSE(receiver_.GetLastSenderReport(nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(receiver_.CurrentRemoteSsrc(), kSenderSsrc + 1);
}

TEST_F(RtcpReceiverTest, BadFirstHeaderFailsBadLaterHeaderEndsTheWalk) {
  rtcp::SenderReport sr;
  sr.SetSenderSsrc(kSenderSsrc);
  sr.SetRtpTimestamp(1);
  receiver_.ResetRemoteSsrc(kSenderSsrc);

  Bytes version1 = Compound({&sr});
  // The top two bits of the first byte hold the version: 0x40 gives 1, while RTCP requires 2.
  version1[0] = 0x40;
  EXPECT_FALSE(Receive(version1));
  EXPECT_FALSE(Receive(Bytes{}));
  EXPECT_FALSE(receiver_.GetLastSenderReport(nullptr, nullptr, nullptr, nullptr, nullptr));

  Bytes with_garbage = Compound({&sr});
  // Three bytes are too few for the 4-byte common header, so the walk stops here. The sender
  // report before them has already been taken and the datagram still counts as good.
  with_garbage.insert(with_garbage.end(), {0x12, 0x34, 0x56});
  EXPECT_TRUE(Receive(with_garbage));
  EXPECT_TRUE(receiver_.GetLastSenderReport(nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(RtcpReceiverTest, UnhandledTypesAreSkippedAndTheirNeighboursStillCount) {
  receiver_.EnableXrRtt(true);
  receiver_.ResetRemoteSsrc(kSenderSsrc);
  rtcp::SenderReport sr;
  sr.SetSenderSsrc(kSenderSsrc);
  sr.SetRtpTimestamp(7);
  rtcp::TransportFeedback twcc;
  twcc.SetBaseSequenceAndTime(0, 0);
  twcc.AddReceivedPacket(0, 1000);
  rtcp::ExtendedReports rrtr;
  rrtr.SetReferenceTime(0x0000333344440000ull);
  Bytes datagram = Compound({&sr});
  // The length field counts 32-bit words minus one: 2 means 12 bytes here, and 1 means 8 bytes in
  // the two packets below. The walk relies on it to step over types it does not handle.
  const Bytes pli = {0x81, 206, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0};
  const Bytes sdes = {0x81, 202, 0, 1, 0, 0, 0, 1};
  const Bytes bye = {0x81, 203, 0, 1, 0, 0, 0, 1};
  const Bytes tw = twcc.ToBuffer();
  const Bytes xr = rrtr.ToBuffer();
  // The skipped packets sit between the sender report and the XR, so finding the XR's reference
  // time proves that the walk got past all of them.
  for (const Bytes* b : {&pli, &tw, &sdes, &bye, &xr}) datagram.insert(datagram.end(), b->begin(), b->end());
  ASSERT_TRUE(Receive(datagram));
  uint32_t rtp = 0;
  EXPECT_TRUE(receiver_.GetLastSenderReport(nullptr, nullptr, nullptr, nullptr, &rtp));
  EXPECT_EQ(rtp, 7u);
  rtcp::DlrrEntry info;
  ASSERT_TRUE(receiver_.GetXrReceiveTimeInfo(&info));
  EXPECT_EQ(info.last_rr, 0x33334444u);
  EXPECT_EQ(intra_.requests, 0);  // the PLI is not taken
}

TEST_F(RtcpReceiverTest, RepeatedFirsAreFilteredBySequenceNumberAndTime) {
  auto fir = [](uint8_t seq) {
    rtcp::Fir f;
    f.SetSenderSsrc(kSenderSsrc);
    f.AddRequestTo(0, seq);
    return f.ToBuffer();
  };
  ASSERT_TRUE(Receive(fir(1)));
  EXPECT_EQ(intra_.requests, 1);
  // Waiting does not help a repeated sequence number: it is the same request sent again.
  clock_.AdvanceMs(100);
  ASSERT_TRUE(Receive(fir(1)));
  EXPECT_EQ(intra_.requests, 1);
  // Had the filtered repeat refreshed the stored time, the gap would now be 16 ms, which is too
  // short, as FIR 3 shows.
  clock_.AdvanceMs(16);
  ASSERT_TRUE(Receive(fir(2)));  // 116 ms after the stored one
  EXPECT_EQ(intra_.requests, 2);
  clock_.AdvanceMs(16);
  ASSERT_TRUE(Receive(fir(3)));
  EXPECT_EQ(intra_.requests, 2);
  // This makes 17 ms since FIR 2, just enough. The rejected FIR 3 did not restart the interval, or
  // the gap would be 1 ms.
  clock_.AdvanceMs(1);
  ASSERT_TRUE(Receive(fir(4)));
  EXPECT_EQ(intra_.requests, 3);
}

TEST_F(RtcpReceiverTest, FirsFromManySendersKeepABoundedTableAndTheLiveSender) {
  auto fir = [](uint32_t sender, uint8_t seq) {
    rtcp::Fir f;
    f.SetSenderSsrc(sender);
    f.AddRequestTo(0, seq);
    return f.ToBuffer();
  };
  ASSERT_TRUE(Receive(fir(kSenderSsrc, 1)));
  // The offset keeps these SSRCs distinct from each other and from kSenderSsrc, so each newcomer
  // counts as one request.
  for (uint32_t spoofed = 1; spoofed <= 2000; ++spoofed) {
    clock_.AdvanceMs(1);
    ASSERT_TRUE(Receive(fir(0x10000 + spoofed, 1)));
    if (spoofed % 4 == 0) {
      // The real sender keeps repeating its request; the repeat stays filtered.
      ASSERT_TRUE(Receive(fir(kSenderSsrc, 1)));
    }
  }
  EXPECT_EQ(receiver_.FirSenderCount(), rtcp::RTCPReceiver::kMaxFirSenders);
  // One request from the real sender plus 2000 from the others. If its entry had been evicted, its
  // repeat would have counted as new and raised the total.
  EXPECT_EQ(intra_.requests, 2001);
}

TEST_F(RtcpReceiverTest, NackAndRembOnlyMarkTheDatagram) {
  rtcp::Nack nack;
  nack.SetMediaSsrc(0);
  const uint16_t ids[] = {1, 2, 3};
  nack.SetLostSequenceNumbers(ids, 3);
  rtcp::Nack other;
  other.SetMediaSsrc(99);
  other.SetLostSequenceNumbers(ids, 3);
  rtcp::Remb remb;
  remb.SetBitrateBps(1000000);
  ASSERT_TRUE(Receive(Compound({&nack, &other, &remb})));
  // Both NACKs list three packets, so a count of one shows that the one for SSRC 99 is dropped
  // before its length is logged.
  EXPECT_EQ(Logged(4, "Incoming NACK length: 3"), 1u);
  EXPECT_EQ(Logged(3, "HandleNack, main_ssrc_(0) != nack.media_ssrc(99)"), 1u);
}

}  // namespace
