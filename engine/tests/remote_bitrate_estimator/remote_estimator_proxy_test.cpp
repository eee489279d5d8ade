// Remote estimator proxy: the arrival window, what each feedback packet carries, its loop.
#include "core/media/remote_bitrate_estimator/remote_estimator_proxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "../rtcp/fake_clock.h"
#include "../rtcp/packet_sink.h"
#include "../support/log_capture.h"
#include "core/media/rtcp/rtp_rtcp_impl.h"
#include "core/media/rtcp/transport_feedback.h"

namespace {

// Feeds packet arrivals into a RemoteEstimatorProxy and checks the feedback that comes out. The
// fixture tests give the proxy no module, so they push arrivals with Arrive and pull reports with
// BuildFeedbackPacket, whose result tells whether there was anything new to report. The loop tests
// hand the proxy an RtpRtcp module on a recording transport and look for the feedback among the
// datagrams sent. Log lines count as evidence too, so the shared LogCapture is cleared before a
// test starts counting.
constexpr uint32_t kMediaSsrc = 0xBEEF;
constexpr size_t kMaxSize = 1472;

class RemoteEstimatorProxyTest : public ::testing::Test {
 protected:
  RemoteEstimatorProxyTest() { test_support::LogCapture::instance().clear(); }

  // With with_extension false the number is still filled in but flagged as absent, so the proxy
  // has to go by the flag and not by the value.
  void Arrive(uint16_t transport_seq, int64_t arrival_ms, bool with_extension = true) {
    RtpHeaderInfo header;
    header.ssrc = kMediaSsrc;
    header.extension.has_transport_sequence_number = with_extension;
    header.extension.transport_sequence_number = transport_seq;
    proxy_.IncomingPacket(arrival_ms, 1000, &header);
  }
  // Holds only the packets that arrived. A gap shows up in status_count(), not here.
  std::vector<uint16_t> Reported(const rtcp::TransportFeedback& fb) {
    std::vector<uint16_t> seqs;
    for (const auto& p : fb.received_packets()) seqs.push_back(p.sequence_number);
    return seqs;
  }
  size_t Logged(uint32_t level, const std::string& text) {
    return test_support::LogCapture::instance().find(level, text).size();
  }

  test_support::FakeClock clock_;
  // Takes the address of clock_, which must stay declared first so that it is built before the
  // proxy and destroyed after it.
  RemoteEstimatorProxy proxy_{&clock_};
};

TEST_F(RemoteEstimatorProxyTest, PacketWithoutTheExtensionIsOnlyLogged) {
  Arrive(1, 1000, false);
  EXPECT_EQ(
      Logged(3, "RemoteEstimatorProxy: Incoming packet is missing the transport sequence number extension!"),
      1u);
  rtcp::TransportFeedback fb;
  EXPECT_FALSE(proxy_.BuildFeedbackPacket(&fb, kMaxSize));
}

TEST_F(RemoteEstimatorProxyTest, FirstPacketOpensTheWindowAndNothingNewSendsNothing) {
  Arrive(40000, 1000);
  Arrive(40001, 1010);
  rtcp::TransportFeedback fb;
  ASSERT_TRUE(proxy_.BuildFeedbackPacket(&fb, kMaxSize));
  EXPECT_EQ(fb.base_sequence(), 40000);
  EXPECT_EQ(fb.media_ssrc(), kMediaSsrc);
  EXPECT_EQ(fb.sender_ssrc(), 0u);
  EXPECT_EQ(fb.feedback_count(), 0);
  // The base time counts in steps of 64 ms: 1000 / 64 gives 15 whole steps, and 15 * 64 = 960 ms.
  // The remaining 40 ms go into the first receive delta.
  EXPECT_EQ(fb.GetBaseTimeUs(), 960000);
  EXPECT_EQ(Reported(fb), (std::vector<uint16_t>{40000, 40001}));
  rtcp::TransportFeedback again;
  EXPECT_FALSE(proxy_.BuildFeedbackPacket(&again, kMaxSize));
  Arrive(40002, 1020);
  ASSERT_TRUE(proxy_.BuildFeedbackPacket(&again, kMaxSize));
  // The failed build in between used up no number: the count goes from 0 straight to 1.
  EXPECT_EQ(again.feedback_count(), 1);
  EXPECT_EQ(again.base_sequence(), 40002);
}

TEST_F(RemoteEstimatorProxyTest, ReportContinuesAcrossTheSequenceWrap) {
  int64_t t = 1000;
  // t is raised before each call, so the arrivals are at 1005, 1010, 1015 and 1020 ms. Ordering by
  // the bare 16-bit value would wrongly put 0 and 1 in front of 65534.
  for (uint16_t seq : {65534, 65535, 0, 1}) Arrive(seq, t += 5);
  rtcp::TransportFeedback fb;
  ASSERT_TRUE(proxy_.BuildFeedbackPacket(&fb, kMaxSize));
  EXPECT_EQ(fb.base_sequence(), 65534);
  EXPECT_EQ(Reported(fb), (std::vector<uint16_t>{65534, 65535, 0, 1}));
}

TEST_F(RemoteEstimatorProxyTest, LatePacketReopensTheWindow) {
  for (uint16_t seq = 0; seq <= 20; ++seq) {
    if (seq != 10) Arrive(seq, 1000 + seq);
  }
  rtcp::TransportFeedback first;
  ASSERT_TRUE(proxy_.BuildFeedbackPacket(&first, kMaxSize));
  // Numbers 0 to 20 make 21 statuses, with the missing 10 among them.
  EXPECT_EQ(first.status_count(), 21);
  // 10 lies behind what was already reported, so the window start moves back to it and 11 to 20
  // are reported a second time.
  Arrive(10, 1100);
  rtcp::TransportFeedback second;
  ASSERT_TRUE(proxy_.BuildFeedbackPacket(&second, kMaxSize));
  EXPECT_EQ(second.base_sequence(), 10);
  EXPECT_EQ(Reported(second), (std::vector<uint16_t>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
}

TEST_F(RemoteEstimatorProxyTest, DuplicateKeepsTheFirstArrival) {
  Arrive(7, 1000);
  Arrive(7, 1050);
  EXPECT_EQ(Logged(2, "ERR OnPacketArrival, seq: 7, arrival_time:1050 sequence_number:7"), 1u);
  rtcp::TransportFeedback fb;
  ASSERT_TRUE(proxy_.BuildFeedbackPacket(&fb, kMaxSize));
  EXPECT_EQ(fb.GetBaseTimeUs(), 960000);
  // 1000 - 960 = 40 ms. Had the second arrival replaced the first, the base would be 16 * 64 =
  // 1024 ms and the delta 26 ms.
  EXPECT_EQ(fb.GetReceiveDeltasUs(), std::vector<int64_t>{40000});
}

TEST_F(RemoteEstimatorProxyTest, JumpOfTheSequenceNumberRestartsTheWindow) {
  for (uint16_t seq = 0; seq < 6; ++seq) Arrive(seq, 1000 + seq);
  rtcp::TransportFeedback fb;
  ASSERT_TRUE(proxy_.BuildFeedbackPacket(&fb, kMaxSize));
  // The first report left the window starting at 6. 20000 is 19994 ahead and is still taken, but
  // 40000 is 39994 ahead, beyond 0x7FFF (32767), so the window restarts there and the pending
  // 20000 is never reported.
  Arrive(20000, 1100);
  Arrive(40000, 1110);  // more than 0x7FFF past the window start
  Arrive(40001, 1120);
  rtcp::TransportFeedback after;
  ASSERT_TRUE(proxy_.BuildFeedbackPacket(&after, kMaxSize));
  EXPECT_EQ(after.base_sequence(), 40000);
  EXPECT_EQ(Reported(after), (std::vector<uint16_t>{40000, 40001}));
  Arrive(40002, 1130);
  rtcp::TransportFeedback next;
  ASSERT_TRUE(proxy_.BuildFeedbackPacket(&next, kMaxSize));
  EXPECT_EQ(Reported(next), std::vector<uint16_t>{40002});
  EXPECT_EQ(Logged(2, "Skipping this sequence number"), 0u);
}

TEST_F(RemoteEstimatorProxyTest, WindowLargerThanOneDatagramIsSplitIntoPacketsThatFit) {
  // A received packet costs at least one byte of delta, so 2000 of them cannot fit into 1472
  // bytes.
  for (int i = 0; i < 2000; ++i) Arrive(static_cast<uint16_t>(i), 1000 + i);
  std::vector<uint16_t> all;
  rtcp::TransportFeedback fb;
  int packets = 0;
  while (proxy_.BuildFeedbackPacket(&fb, kMaxSize)) {
    EXPECT_LE(fb.BlockLength(), kMaxSize);
    std::vector<uint16_t> seqs = Reported(fb);
    all.insert(all.end(), seqs.begin(), seqs.end());
    // The next round must start from an empty packet, without the entries just collected.
    fb = rtcp::TransportFeedback();
    ++packets;
  }
  EXPECT_GE(packets, 2);
  ASSERT_EQ(all.size(), 2000u);
  // Checks order as well as number: a split may neither skip a packet nor report one twice.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(all[i], i);
}

TEST(RemoteEstimatorProxyLoopTest, LoopSendsFeedbackThroughTheModuleAndStopEndsIt) {
  auto& log = test_support::LogCapture::instance();
  log.clear();
  test_support::FakeClock clock;
  test_support::RecordingTransport transport;
  rtcp::RtpRtcp module(&clock, nullptr, nullptr, &transport);
  module.SetRTCPStatus(kRtcpReducedSize);
  // The loop sends through the module, so the proxy is declared after it and stopped before it.
  RemoteEstimatorProxy proxy(&clock, &module);
  ASSERT_TRUE(proxy.LoopStarted());
  for (uint16_t seq = 0; seq < 10; ++seq) {
    RtpHeaderInfo header;
    header.ssrc = kMediaSsrc;
    header.extension.has_transport_sequence_number = true;
    header.extension.transport_sequence_number = seq;
    proxy.IncomingPacket(1000 + seq, 1000, &header);
  }
  // The fake clock is never moved here, so the wait for the loop is measured in real time.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::vector<test_support::Bytes> feedback;
  while (feedback.empty() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const auto& d : transport.datagrams()) {
      // Type 205 is transport-layer feedback, and the low five bits of byte 0 hold its format, 15
      // for transport-wide feedback. The mask drops the version and padding bits.
      if (d.size() > 1 && d[1] == 205 && (d[0] & 0x1F) == 15) feedback.push_back(d);
    }
  }
  ASSERT_EQ(feedback.size(), 1u);
  auto parsed = rtcp::TransportFeedback::ParseFrom(feedback[0].data(), feedback[0].size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->status_count(), 10);
  EXPECT_EQ(parsed->media_ssrc(), kMediaSsrc);

  const auto before = std::chrono::steady_clock::now();
  proxy.Stop();
  // Bounds how long Stop may block. The log line checked next shows that the loop had ended by the
  // time Stop returned.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
  EXPECT_EQ(log.find(4, "RemoteEstimatorProxy::Process() is over------------").size(), 1u);
  proxy.Stop();
  module.Stop();
}

TEST(RemoteEstimatorProxyLoopTest, StopRightAfterConstructionAndFromTwoThreads) {
  auto& log = test_support::LogCapture::instance();
  log.clear();
  test_support::FakeClock clock;
  test_support::RecordingTransport transport;
  rtcp::RtpRtcp module(&clock, nullptr, nullptr, &transport);
  module.SetRTCPStatus(kRtcpReducedSize);
  auto feedbackSent = [&] {
    size_t n = 0;
    for (const auto& d : transport.datagrams()) n += d.size() > 1 && d[1] == 205 && (d[0] & 0x1F) == 15;
    return n;
  };
  auto arrive = [](RemoteEstimatorProxy& proxy, uint16_t seq) {
    RtpHeaderInfo header;
    header.ssrc = kMediaSsrc;
    header.extension.has_transport_sequence_number = true;
    header.extension.transport_sequence_number = seq;
    proxy.IncomingPacket(1000 + seq, 1000, &header);
  };
  std::vector<std::unique_ptr<RemoteEstimatorProxy>> stopped;
  for (size_t i = 1; i <= 10; ++i) {
    auto proxy = std::make_unique<RemoteEstimatorProxy>(&clock, &module);
    ASSERT_TRUE(proxy->LoopStarted());
    proxy->OnBitrateChanged(100000000);  // the shortest send interval, 50 ms
    // Two Stop calls race on one proxy. The lambda refers to the local pointer, so this call must
    // have finished before the pointer is moved into stopped.
    std::future<void> other = std::async(std::launch::async, [&] { proxy->Stop(); });
    proxy->Stop();
    ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    proxy->Stop();
    // Each loop ended once, and was waited for once.
    EXPECT_EQ(log.find(4, "RemoteEstimatorProxy::Process() is over------------").size(), i);
    // The log is not cleared between rounds, so the total grows by one per round although Stop is
    // called three times in each.
    EXPECT_EQ(log.find(4, "waiting for RemoteEstimatorProxy::Stop() finish").size(), i);
    // Kept alive so that packets can still be fed to it once its loop is gone.
    stopped.push_back(std::move(proxy));
  }
  // Packets that a running loop would report within 50 ms are never sent by a stopped one.
  const size_t before = feedbackSent();
  for (auto& proxy : stopped) {
    for (uint16_t seq = 0; seq < 5; ++seq) arrive(*proxy, seq);
  }
  // Three times the 50 ms interval, enough for a loop that was still running to send.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(feedbackSent(), before);
  module.Stop();
}

}  // namespace
