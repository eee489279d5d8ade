// The RTP/RTCP module: NACK repeat rules, key-frame requests, its worker and Stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "../support/log_capture.h"
#include "core/media/rtcp/common_header.h"
#include "core/media/rtcp/compact_ntp.h"
#include "core/media/rtcp/extended_reports.h"
#include "core/media/rtcp/nack.h"
#include "core/media/rtcp/rtp_rtcp_impl.h"
#include "core/media/rtp/rtcp_rtt_stats.h"
#include "fake_clock.h"
#include "packet_sink.h"

namespace {

using test_support::Bytes;

// The deadline runs on the real steady clock, apart from the fake clock that drives the module,
// because the worker is a real thread that reacts in its own time. The predicate is tried before
// the deadline, so a condition that already holds returns at once. A timeout gives false and does
// not fail the test by itself, so callers wrap the call in ASSERT_TRUE.
template <typename Pred>
bool WaitFor(Pred pred, int timeout_ms = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Uses EXPECT rather than ASSERT because gtest's fatal assertions cannot be used in a function
// that returns a value. After a failed parse it still returns whatever ids the Nack holds.
std::vector<uint16_t> NackIds(const Bytes& datagram) {
  rtcp::CommonHeader header;
  EXPECT_TRUE(header.Parse(datagram.data(), datagram.size()));
  rtcp::Nack nack;
  EXPECT_TRUE(nack.Parse(header));
  return nack.packet_ids();
}

// The fields are atomic because the module's worker can write them while the test thread reads
// them. The value is stored before the counter is raised, so a test that has seen updates_ reach 1
// then reads the matching round trip from last_.
class RecordingRtt : public RtcpRttStats {
 public:
  void OnRttUpdate(int64_t rtt_ms) override {
    last_ = rtt_ms;
    ++updates_;
  }
  int64_t LastProcessedRtt() const override { return last_; }
  std::atomic<int64_t> last_{0};
  std::atomic<int> updates_{0};
};

class RtpRtcpTest : public ::testing::Test {
 protected:
  RtpRtcpTest() {
    test_support::LogCapture::instance().clear();
    module_ = std::make_unique<rtcp::RtpRtcp>(&clock_, &rtt_, nullptr, &transport_);
    module_->SetRTCPStatus(kRtcpReducedSize);
    module_->SetKeyFrameRequestMethod(rtcp::RtpRtcp::kKeyFrameReqFirRtcp);
    module_->SetRtcpXrRrtrStatus(true);
  }

  // Members are destroyed in reverse order, so module_ goes first, while the clock, the RTT sink
  // and the transport it was given pointers to are still alive. Keep module_ last.
  test_support::FakeClock clock_;
  RecordingRtt rtt_;
  test_support::RecordingTransport transport_;
  std::unique_ptr<rtcp::RtpRtcp> module_;
};

// The video receiver spaces the NACKs of each number by the round trip, so every list is sent
// as given: a list of new numbers takes nothing from a re-request that follows it at once.
TEST_F(RtpRtcpTest, NackSendsEveryListAsGiven) {
  const uint16_t fresh[] = {13, 14};
  const uint16_t again[] = {10, 11, 12, 15};
  ASSERT_EQ(module_->SendNACK(fresh, 2), 0);
  clock_.AdvanceMs(5);
  ASSERT_EQ(module_->SendNACK(again, 4), 0);
  // The same list goes out again with no time passed on the fake clock, so a minimum spacing
  // inside SendNACK would show up as a missing datagram.
  ASSERT_EQ(module_->SendNACK(again, 4), 0);
  std::vector<Bytes> nacks;
  // Byte 1 of an RTCP packet is its type, and 205 is transport feedback, which NACK belongs to.
  // The filter keeps reports sent by the worker out of the count.
  for (const Bytes& d : transport_.datagrams()) {
    if (d[1] == 205) nacks.push_back(d);
  }
  ASSERT_EQ(nacks.size(), 3u);
  EXPECT_EQ(NackIds(nacks[0]), (std::vector<uint16_t>{13, 14}));
  EXPECT_EQ(NackIds(nacks[1]), (std::vector<uint16_t>{10, 11, 12, 15}));
  EXPECT_EQ(NackIds(nacks[2]), (std::vector<uint16_t>{10, 11, 12, 15}));
}

TEST_F(RtpRtcpTest, LongNackListGoesOutInSeveralNacks) {
  std::vector<uint16_t> ids;
  // The ids lie two apart, so one NACK item, an id plus a bitmask for the next 16, covers nine of
  // them. 253 ids thus need just 29 items, which shows that the split below counts ids and not
  // items: 253 + 253 + 94 = 600.
  for (uint16_t i = 0; i < 600; ++i) ids.push_back(static_cast<uint16_t>(1000 + 2 * i));
  ASSERT_EQ(module_->SendNACK(ids.data(), 600), 0);
  std::vector<uint16_t> sent;
  std::vector<size_t> sizes;
  for (const Bytes& d : transport_.datagrams()) {
    if (d[1] != 205) continue;
    const std::vector<uint16_t> part = NackIds(d);
    sizes.push_back(part.size());
    sent.insert(sent.end(), part.begin(), part.end());
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{253, 253, 94}));
  // Joined in sending order, the parts must equal the input, so no id is lost or repeated where
  // the list is cut.
  EXPECT_EQ(sent, ids);
}

TEST_F(RtpRtcpTest, KeyFrameRequestMethods) {
  ASSERT_EQ(module_->RequestKeyFrame(), 0);
  const auto datagrams = transport_.datagrams();
  ASSERT_FALSE(datagrams.empty());
  // Type 206 is payload-specific feedback, and the low five bits of the first byte carry the
  // format, where 4 means FIR.
  EXPECT_EQ(datagrams.back()[1], 206);
  EXPECT_EQ(datagrams.back()[0] & 0x1F, 4);
  module_->SetKeyFrameRequestMethod(2);
  // Without this the FIR sent above would still be recorded and would trip the final loop, which
  // checks that neither refused request put out a 206 packet.
  transport_.clear();
  EXPECT_EQ(module_->RequestKeyFrame(), -1);
  module_->SetKeyFrameRequestMethod(rtcp::RtpRtcp::kKeyFrameReqPliRtcp);
  EXPECT_EQ(module_->RequestKeyFrame(), -1);  // no PLI builder
  for (const Bytes& d : transport_.datagrams()) EXPECT_NE(d[1], 206);
}

TEST_F(RtpRtcpTest, WorkerSendsThePeriodicReportWithRrtr) {
  // Moving the fake clock makes the report due, but the worker thread still has to notice it,
  // hence the wait in real time.
  clock_.AdvanceMs(500);
  ASSERT_TRUE(WaitFor([&] { return !transport_.datagrams().empty(); }));
  const Bytes report = transport_.datagrams()[0];
  EXPECT_EQ(report[1], 201);
  rtcp::CommonHeader header;
  ASSERT_TRUE(header.Parse(report.data(), report.size()));
  rtcp::CommonHeader xr_header;
  // The datagram is a compound one: a receiver report (201) with an extended report (207) behind
  // it. NextPacket gives the start of the second, and the length left is the whole size minus the
  // offset of that start.
  const uint8_t* next = header.NextPacket();
  ASSERT_TRUE(xr_header.Parse(next, report.size() - static_cast<size_t>(next - report.data())));
  EXPECT_EQ(xr_header.type(), 207);
}

TEST_F(RtpRtcpTest, XrRoundTripIsForwardedOnlyAfterTheFirstSecondAndOnce) {
  const uint64_t sent = clock_.CurrentNtpTime();
  clock_.AdvanceMs(200);
  rtcp::ExtendedReports dlrr;
  // The delay field counts 1/65536 s, so 0x1999 = 6553 is about 100 ms. The answer arrives 200 ms
  // after the send time, which leaves a round trip of 200 - 100 = 100 ms.
  dlrr.AppendDlrrEntry(rtcp::DlrrEntry{0, rtcp::CompactNtp(sent), 0x1999});  // answered after 100 ms
  const Bytes bytes = dlrr.ToBuffer();
  ASSERT_EQ(module_->IncomingRtcpPacket(bytes.data(), bytes.size()), 0);
  // Real time for the worker to forward the value too early. The fake clock stands at 200 ms here
  // and reaches the full second with the 800 ms added below.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(rtt_.updates_.load(), 0);
  clock_.AdvanceMs(800);
  ASSERT_TRUE(WaitFor([&] { return rtt_.updates_.load() == 1; }));
  EXPECT_NEAR(rtt_.last_.load(), 100, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(rtt_.updates_.load(), 1);

  // 0x40 puts 1 in the two version bits, where RTCP requires 2.
  const Bytes garbage = {0x40, 0, 0, 0};
  EXPECT_EQ(module_->IncomingRtcpPacket(garbage.data(), garbage.size()), -1);
}

TEST_F(RtpRtcpTest, FeedbackStateCarriesTheLastSenderReportAndRrtr) {
  module_->SetRemoteSSRC(42);
  EXPECT_EQ(module_->RemoteNTP(nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(module_->RTT(42, nullptr, nullptr, nullptr, nullptr), -1);
  // A sender report of 28 bytes from SSRC 42: NTP seconds 0x00010002, NTP fraction 0x00030000, RTP
  // timestamp 9. The compact form keeps the low half of the seconds and the high half of the
  // fraction, hence 0x00020003 below. The RRTR block, with 0x00050006 and 0x00070000, gives
  // 0x00060007 in the same way.
  const Bytes sr = {0x80, 200, 0, 6, 0, 0, 0, 42, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03,
                    0,    0,   0, 0, 0, 9, 0, 0,  0,    0,    0,    0,    0,    0};
  const Bytes rrtr = {0x80, 207, 0, 4, 0, 0, 0, 42, 4, 0, 0, 2, 0, 5, 0, 6, 0, 7, 0, 0};
  Bytes datagram = sr;
  datagram.insert(datagram.end(), rrtr.begin(), rrtr.end());
  ASSERT_EQ(module_->IncomingRtcpPacket(datagram.data(), datagram.size()), 0);
  uint32_t rtp = 0;
  ASSERT_EQ(module_->RemoteNTP(nullptr, nullptr, nullptr, nullptr, &rtp), 0);
  EXPECT_EQ(rtp, 9u);
  const RtcpFeedbackState state = module_->GetFeedbackState();
  EXPECT_EQ(state.remote_sr, 0x00020003u);
  EXPECT_TRUE(state.has_last_xr_rr);
  EXPECT_EQ(state.last_xr_rr_ssrc, 42u);
  EXPECT_EQ(state.last_xr_rr_last_rr, 0x00060007u);
}

TEST(RtpRtcpStopTest, StopRightAfterConstructionWaitsForTheWorker) {
  auto& log = test_support::LogCapture::instance();
  // Repeated because the outcome depends on how far the new thread has got when Stop is called.
  // The log is cleared in each round, so the single line found right after Stop returns was
  // written by this round's worker before Stop came back.
  for (int i = 0; i < 20; ++i) {
    log.clear();
    test_support::FakeClock clock;
    test_support::RecordingTransport transport;
    auto module = std::make_unique<rtcp::RtpRtcp>(&clock, nullptr, nullptr, &transport);
    EXPECT_TRUE(module->WorkerStarted());
    module->Stop();
    EXPECT_EQ(log.find(4, "RtpRtcp::Process() is over----------------").size(), 1u);
    module.reset();
  }
}

// Holds each send until released, so Stop can come in the middle of one.
class BlockingTransport : public SendRtcp {
 public:
  int SendRtcpPacket(const uint8_t*, uint32_t length) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++sends_;
    in_send_.notify_all();
    // Waiting gives up the mutex, so WaitInSend and Release can take it while the worker is held
    // here. released_ stays true once set, so later sends pass straight through.
    release_.wait(lock, [this] { return released_; });
    return static_cast<int>(length);
  }
  void WaitInSend() {
    std::unique_lock<std::mutex> lock(mutex_);
    in_send_.wait(lock, [this] { return sends_ > 0; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    release_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable in_send_;
  std::condition_variable release_;
  int sends_ = 0;
  bool released_ = false;
};

TEST(RtpRtcpStopTest, StopDuringASendAndFromTwoThreads) {
  test_support::FakeClock clock;
  BlockingTransport transport;
  auto module = std::make_unique<rtcp::RtpRtcp>(&clock, nullptr, nullptr, &transport);
  module->SetRTCPStatus(kRtcpReducedSize);
  // Makes the periodic report due, which brings the worker into the blocked send without any call
  // from the test thread.
  clock.AdvanceMs(500);
  transport.WaitInSend();

  std::atomic<int> stopped{0};
  std::thread a([&] {
    module->Stop();
    ++stopped;
  });
  std::thread b([&] {
    module->Stop();
    ++stopped;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(stopped.load(), 0);  // the worker is still inside its send
  // Must come before the joins: both Stop calls wait for the worker, which cannot leave its send
  // until this.
  transport.Release();
  a.join();
  b.join();
  EXPECT_EQ(stopped.load(), 2);
  module.reset();
}

}  // namespace
