// The video receiver with its process thread: hand-off, flush and key-frame rules,
// NACK and scheduled key-frame tasks, start and stop of the thread.
#include "core/media/jitter_buffer/video_receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "../rtcp/fake_clock.h"
#include "../rtcp/packet_sink.h"
#include "../support/log_capture.h"
#include "core/media/common/rtp_session.h"
#include "core/media/jitter_buffer/timing.h"
#include "core/media/rtcp/compact_ntp.h"
#include "core/media/rtcp/extended_reports.h"
#include "core/media/rtcp/rtp_rtcp_impl.h"
#include "fake_clock.h"
#include "packet_maker.h"
#include "recording_callbacks.h"

using namespace jb_test;
using test_support::LogCapture;

namespace {

// Sees the process thread's passes through its statistics task (one per second of the clock).
struct PassWatch : VCMReceiveStatisticsCallback {
  explicit PassWatch(Clock* c) : clock(c) {}
  void OnReceiveRatesUpdated(uint32_t, uint32_t) override { lastPassMs = clock->TimeInMilliseconds(); }
  void OnDiscardedPacketsUpdated(int) override {}
  Clock* clock;
  std::atomic<int64_t> lastPassMs{-1};
};

class VideoReceiverTest : public ::testing::Test {
 protected:
  VideoReceiverTest() {
    LogCapture::instance();
    receiver = std::make_unique<VideoReceiver>(&clock, nullptr, &callbacks, &timing);
  }
  ~VideoReceiverTest() override { receiver->StopProcess(); }

  void Wire(bool nack = true) {
    receiver->SetNackMode(nack ? kNack : kNoNack, -1, -1);
    receiver->SetNackSettings(500, 900, 2000);
    receiver->RegisterPacketRequestCallback(&callbacks);
    receiver->RegisterFrameTypeCallback(&callbacks);
  }
  int32_t Packet(uint16_t seq, uint32_t ts, VideoFrameType type = kVideoFrameDelta, bool first = true,
                 bool marker = true) {
    const OwnedPacket p =
        Make({seq, ts, first, marker, type}, Payload(25, type == kVideoFrameKey ? 0x65 : 0x41));
    return receiver->IncomingPacket(p.payload.data(), p.payload.size(), p.header);
  }

  FakeClock clock{100000};
  VCMTiming timing{&clock};
  RecordingCallbacks callbacks;
  PassWatch watch{&clock};
  std::unique_ptr<VideoReceiver> receiver;
};

}  // namespace

TEST_F(VideoReceiverTest, CompleteFramesAreHandedOnOnePerDecode) {
  Wire();
  ASSERT_EQ(0, Packet(1, 3000, kVideoFrameKey));
  ASSERT_EQ(0, Packet(2, 6000));
  EXPECT_EQ(0, receiver->Decode(0));
  EXPECT_EQ(0, receiver->Decode(0));
  EXPECT_EQ(3, receiver->Decode(0));
  const auto frames = callbacks.frames();
  ASSERT_EQ(2u, frames.size());
  EXPECT_EQ(3000u, frames[0].timestamp);
  EXPECT_EQ(kVideoFrameKey, frames[0].frameType);
  EXPECT_EQ(4u + 25u, frames[0].bytes.size());
  EXPECT_EQ(6000u, frames[1].timestamp);
}

TEST_F(VideoReceiverTest, FlushIndicatorRequestsAtOnceAndDropsDeltasUntilKeyFrame) {
  Wire(false);
  ASSERT_EQ(0, Packet(1, 3000, kVideoFrameKey));
  ASSERT_EQ(0, receiver->Decode(0));
  // NACK off: incomplete frames spanning more than a second make the buffer wait for a key frame.
  ASSERT_EQ(0, Packet(3, 6000, kVideoFrameDelta, true, false));
  ASSERT_EQ(0, callbacks.keyFrameRequests());
  ASSERT_EQ(0, Packet(5, 6000 + 90001, kVideoFrameDelta, true, false));
  EXPECT_EQ(1, callbacks.keyFrameRequests());
  // A delta frame that continues the stream is taken out and discarded, and a request scheduled.
  LogCapture::instance().clear();
  ASSERT_EQ(0, Packet(2, 4500));
  EXPECT_EQ(VideoReceiver::kFrameDropped, receiver->Decode(0));
  EXPECT_EQ(VideoReceiver::kNoFrameReady, receiver->Decode(0));
  EXPECT_EQ(1u, LogCapture::instance().find(4, "VCM_FRAME_NOT_READY").size());
  EXPECT_EQ(1u, callbacks.frames().size());
  clock.AdvanceMs(500);
  EXPECT_TRUE(RecordingCallbacks::WaitFor([&] { return callbacks.keyFrameRequests() >= 2; }));
  // The next key frame goes through and ends the dropping.
  ASSERT_EQ(0, Packet(20, 300000, kVideoFrameKey));
  EXPECT_EQ(0, receiver->Decode(0));
  ASSERT_EQ(2u, callbacks.frames().size());
  EXPECT_EQ(kVideoFrameKey, callbacks.frames().back().frameType);
  ASSERT_EQ(0, Packet(21, 303000));
  EXPECT_EQ(0, receiver->Decode(0));
  EXPECT_EQ(303000u, callbacks.frames().back().timestamp);
}

TEST_F(VideoReceiverTest, RequestKeyFrameResults) {
  EXPECT_EQ(1, receiver->RequestKeyFrame());
  receiver->RegisterFrameTypeCallback(&callbacks);
  EXPECT_EQ(0, receiver->RequestKeyFrame());
  EXPECT_EQ(1, callbacks.keyFrameRequests());
  // Within the interval a request is only scheduled.
  clock.AdvanceMs(499);
  EXPECT_EQ(0, receiver->RequestKeyFrame());
  EXPECT_EQ(1, callbacks.keyFrameRequests());
  callbacks.SetKeyFrameResult(-2);
  clock.AdvanceMs(1);
  EXPECT_EQ(-2, receiver->RequestKeyFrame());
}

// Requests from every path share one bound: a stream of flushes draws one request at once and
// then at most one per 500 ms, until a key frame is handed on.
TEST_F(VideoReceiverTest, FlushesDrawAtMostOneRequestPerInterval) {
  Wire(false);
  callbacks.StampWith(&clock);
  ASSERT_EQ(0, Packet(1, 3000, kVideoFrameKey));
  ASSERT_EQ(0, receiver->Decode(0));
  uint16_t seq = 2;
  uint32_t ts = 6000;
  // NACK off: each pair of incomplete frames more than a second apart flushes the buffer. Four
  // such flushes 250 ms apart, which keeps their timestamps within the stream's window.
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(0, Packet(seq, ts, kVideoFrameDelta, true, false));
    seq = static_cast<uint16_t>(seq + 2);
    ts += 90001;
    ASSERT_EQ(0, Packet(seq, ts, kVideoFrameDelta, true, false));
    seq = static_cast<uint16_t>(seq + 2);
    ts += 3000;
    clock.AdvanceMs(250);
  }
  // 1000 ms of flushes and 600 ms without: the first request at once, each next one when 500 ms
  // have passed.
  clock.AdvanceMs(600);
  ASSERT_TRUE(RecordingCallbacks::WaitFor([&] { return callbacks.keyFrameRequests() >= 3; }));
  const std::vector<int64_t> times = callbacks.keyFrameRequestTimes();
  EXPECT_EQ(100000, times[0]);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 500) << i;
}

TEST_F(VideoReceiverTest, NackTaskSendsTheMissingNumbers) {
  Wire();
  ASSERT_EQ(0, Packet(10, 3000, kVideoFrameKey));
  ASSERT_EQ(0, receiver->Decode(0));
  ASSERT_EQ(0, Packet(11, 6000));
  ASSERT_EQ(0, receiver->Decode(0));
  ASSERT_EQ(0, Packet(15, 12000));
  clock.AdvanceMs(20);
  ASSERT_TRUE(RecordingCallbacks::WaitFor([&] {
    for (const auto& n : callbacks.nacks()) {
      if (n == std::vector<uint16_t>{12, 13, 14}) return true;
    }
    return false;
  }));
}

namespace {

// Moves the clock on by a second and waits for the process thread's pass at that time; with
// the clock held from then on, it makes no other NACK pass until the clock moves on.
void HoldAfterAPass(FakeClock& clock, VideoReceiver& receiver, PassWatch& watch) {
  receiver.RegisterReceiveStatisticsCallback(&watch);
  clock.AdvanceMs(1000);
  const int64_t now = clock.TimeInMilliseconds();
  ASSERT_TRUE(RecordingCallbacks::WaitFor([&] { return watch.lastPassMs.load() == now; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

// One packet per frame: packets N and N + 2 put N + 1 on a NACK list at once, from the packet
// that shows the gap. A second gap within the spacing is left to the NACK task, brought forward,
// which does not ask again for N + 1 before a resend could have come back.
TEST_F(VideoReceiverTest, NewGapIsNackedAtOnceThenByTheNackTaskWithinTheSpacing) {
  Wire();
  callbacks.StampWith(&clock);
  HoldAfterAPass(clock, *receiver, watch);
  const int64_t start = clock.TimeInMilliseconds();
  ASSERT_EQ(0, Packet(1, 3000, kVideoFrameKey));
  ASSERT_EQ(0, receiver->Decode(0));
  ASSERT_EQ(0, Packet(3, 9000));
  auto nacks = callbacks.timedNacks();
  ASSERT_EQ(1u, nacks.size());
  EXPECT_EQ((std::vector<uint16_t>{2}), nacks[0].second);
  EXPECT_EQ(start, nacks[0].first);

  ASSERT_EQ(0, Packet(5, 15000));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // time for a pass it must not make
  EXPECT_EQ(1u, callbacks.nacks().size());
  clock.AdvanceMs(5);
  ASSERT_TRUE(RecordingCallbacks::WaitFor([&] { return callbacks.nacks().size() > 1; }, 1000));
  nacks = callbacks.timedNacks();
  EXPECT_EQ((std::vector<uint16_t>{4}), nacks[1].second);
  EXPECT_EQ(start + 5, nacks[1].first);
}

// A loss right ahead of a key frame is NACKed before the key frame, complete a moment later,
// is handed on and clears it: a parameter-set packet of the key frame itself (which is complete
// from its IDR packet), and the last packet of the frame before (which is then dropped as old).
// The clock is held, so the NACK task makes no pass in between.
TEST(VideoReceiverGapNack, LossAheadOfAKeyFrameIsNackedBeforeItsHandOff) {
  struct Step {
    uint16_t seq;
    uint32_t ts;
    VideoFrameType type;
    bool marker;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;  // after key frame 1 and delta frame 2, both handed on
    uint16_t lost;
  };
  const Case cases[] = {
      {"parameter sets of the key frame",
       {{4, 9000, kVideoFrameKey, false}, {5, 9000, kVideoFrameKey, true}},
       3},
      {"last packet of the frame before",
       {{3, 9000, kVideoFrameDelta, false},
        {5, 12000, kVideoFrameKey, false},
        {6, 12000, kVideoFrameKey, true}},
       4},
  };
  LogCapture::instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock{100000};
    VCMTiming timing{&clock};
    RecordingCallbacks callbacks;
    PassWatch watch(&clock);
    VideoReceiver receiver(&clock, nullptr, &callbacks, &timing);
    receiver.SetNackMode(kNack, -1, -1);
    receiver.SetNackSettings(500, 900, 2000);
    receiver.RegisterPacketRequestCallback(&callbacks);
    receiver.RegisterFrameTypeCallback(&callbacks);
    HoldAfterAPass(clock, receiver, watch);
    // As the UDP session does: every ready frame handed on after each packet.
    auto packet = [&](const Step& s) {
      const OwnedPacket p =
          Make({s.seq, s.ts, true, s.marker, s.type}, Payload(25, s.type == kVideoFrameKey ? 0x65 : 0x41));
      ASSERT_EQ(0, receiver.IncomingPacket(p.payload.data(), p.payload.size(), p.header));
      while (receiver.Decode(0) == 0) {
      }
    };
    packet({1, 3000, kVideoFrameKey, true});
    packet({2, 6000, kVideoFrameDelta, true});
    for (const Step& s : c.steps) packet(s);
    ASSERT_EQ(kVideoFrameKey, callbacks.frames().back().frameType);
    EXPECT_EQ((std::vector<std::vector<uint16_t>>{{c.lost}}), callbacks.nacks());
    receiver.StopProcess();
  }
}

TEST_F(VideoReceiverTest, FailingKeyFrameRequestSuppressesTheNackList) {
  Wire();
  callbacks.SetKeyFrameResult(-1);
  // Nothing handed on yet and a three-packet delta frame: the initial-state rule asks for a key frame.
  ASSERT_EQ(0, Packet(1, 3000, kVideoFrameDelta, true, false));
  ASSERT_EQ(0, Packet(2, 3000, kVideoFrameDelta, false, false));
  ASSERT_EQ(0, Packet(4, 3000, kVideoFrameDelta, false, false));
  clock.AdvanceMs(20);
  EXPECT_TRUE(RecordingCallbacks::WaitFor([&] { return callbacks.keyFrameRequests() > 0; }));
  EXPECT_TRUE(callbacks.nacks().empty());
}

TEST_F(VideoReceiverTest, NoNackTaskWithoutPacketRequestCallbackOrListSize) {
  struct Case {
    bool registerPacketRequest;
    size_t maxListSize;
  };
  for (const Case c : {Case{false, 500}, Case{true, 0}}) {
    receiver->StopProcess();
    receiver = std::make_unique<VideoReceiver>(&clock, nullptr, &callbacks, &timing);
    receiver->SetNackMode(kNack, -1, -1);
    receiver->SetNackSettings(c.maxListSize, 900, 2000);
    if (c.registerPacketRequest) receiver->RegisterPacketRequestCallback(&callbacks);
    receiver->RegisterFrameTypeCallback(&callbacks);
    const int before = callbacks.keyFrameRequests();
    // Would make the initial-state rule ask for a key frame if the NACK task ran; no gap,
    // so no rule on insertion fires.
    ASSERT_EQ(0, Packet(1, 3000, kVideoFrameDelta, true, false));
    ASSERT_EQ(0, Packet(2, 3000, kVideoFrameDelta, false, false));
    ASSERT_EQ(0, Packet(3, 3000, kVideoFrameDelta, false, false));
    for (int i = 0; i < 5; ++i) {
      clock.AdvanceMs(20);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(before, callbacks.keyFrameRequests());
    EXPECT_TRUE(callbacks.nacks().empty());
  }
}

TEST(VideoReceiverThread, StopRightAfterConstructionAndTwice) {
  LogCapture& log = LogCapture::instance();
  log.clear();
  FakeClock clock{100000};
  VCMTiming timing(&clock);
  RecordingCallbacks callbacks;
  for (size_t i = 1; i <= 20; ++i) {
    VideoReceiver receiver(&clock, nullptr, &callbacks, &timing);
    ASSERT_TRUE(receiver.ProcessThreadRunning());
    receiver.SetNackMode(kNack, -1, -1);
    receiver.SetNackSettings(500, 900, 2000);
    receiver.RegisterPacketRequestCallback(&callbacks);
    receiver.StopProcess();
    // The thread has ended, and the second stop finds nothing left to join.
    EXPECT_EQ(log.find(4, "VideoReceiver::Process() is over").size(), i);
    receiver.StopProcess();
    EXPECT_EQ(log.find(4, "waiting for VideoReceiver::Process finish").size(), i);
    if (i == 1) {
      // A gap the running thread reports within 20 ms stays unreported once it is stopped.
      for (uint16_t seq : {1, 4}) {
        const OwnedPacket p = Make({seq, 3000u * seq, true, true, kVideoFrameDelta}, Payload(25, 0x41));
        ASSERT_EQ(0, receiver.IncomingPacket(p.payload.data(), p.payload.size(), p.header));
      }
      clock.AdvanceMs(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      EXPECT_TRUE(callbacks.nacks().empty());
    }
  }
  VideoReceiver destroyedRunning(&clock, nullptr, nullptr, &timing);
}

TEST(VideoReceiverThread, FailedStartIsReportedAndStopReturns) {
  LogCapture::instance().clear();
  FakeClock clock;
  VCMTiming timing(&clock);
  VideoReceiver::SetThreadStarterForTesting([](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  VideoReceiver receiver(&clock, nullptr, nullptr, &timing);
  EXPECT_FALSE(receiver.ProcessThreadRunning());
  EXPECT_EQ(1u, LogCapture::instance().find(2, "cannot start the process thread").size());
  receiver.StopProcess();
  // Frames still flow without the thread.
  const OwnedPacket p = Make({1, 3000, true, true, kVideoFrameKey}, Payload(10, 0x65));
  EXPECT_EQ(0, receiver.IncomingPacket(p.payload.data(), p.payload.size(), p.header));
  EXPECT_EQ(0, receiver.Decode(0));
}

namespace {

// Moves the clock on in NACK-task steps with a pause in real time, so the process thread runs
// about once per step.
void RunFor(FakeClock& clock, int64_t ms) {
  for (int64_t t = 0; t < ms; t += 20) {
    clock.AdvanceMs(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
}

}  // namespace

// A loss the sender never repairs: NACKed once per assumed round trip (none is known) until
// given up by the time passed, with one key-frame request at once; the next request comes no
// sooner than 500 ms later, losses in between are still NACKed, and the key frame ends the
// requests.
TEST_F(VideoReceiverTest, GivenUpLossBringsOneRequestAtOnceThenOnePerInterval) {
  Wire();
  callbacks.StampWith(&clock);
  ASSERT_EQ(0, Packet(1, 3000, kVideoFrameKey));
  ASSERT_EQ(0, receiver->Decode(0));
  const int64_t lossSeenMs = clock.TimeInMilliseconds();
  ASSERT_EQ(0, Packet(3, 9000));
  ASSERT_TRUE(RecordingCallbacks::WaitFor([&] { return !callbacks.nacks().empty(); }));
  RunFor(clock, 300);
  ASSERT_TRUE(RecordingCallbacks::WaitFor([&] { return callbacks.keyFrameRequests() >= 1; }));
  ASSERT_EQ(0, Packet(4, 12000));
  ASSERT_EQ(0, Packet(6, 18000));  // a new loss while the key frame is awaited
  RunFor(clock, 700);
  ASSERT_TRUE(RecordingCallbacks::WaitFor([&] { return callbacks.keyFrameRequests() >= 2; }));
  ASSERT_EQ(0, Packet(7, 21000, kVideoFrameKey));
  EXPECT_EQ(0, receiver->Decode(0));
  EXPECT_EQ(kVideoFrameKey, callbacks.frames().back().frameType);
  const int afterKeyFrame = callbacks.keyFrameRequests();
  RunFor(clock, 1100);

  std::vector<int64_t> nacksOf2;
  bool lossOf5Nacked = false;
  for (const auto& [time, list] : callbacks.timedNacks()) {
    if (std::find(list.begin(), list.end(), 2) != list.end()) nacksOf2.push_back(time);
    if (std::find(list.begin(), list.end(), 5) != list.end()) lossOf5Nacked = true;
  }
  EXPECT_EQ((std::vector<int64_t>{lossSeenMs, lossSeenMs + VCMJitterBuffer::kAssumedRoundTripMs,
                                  lossSeenMs + 2 * VCMJitterBuffer::kAssumedRoundTripMs}),
            nacksOf2);
  EXPECT_TRUE(lossOf5Nacked);
  const std::vector<int64_t> times = callbacks.keyFrameRequestTimes();
  ASSERT_GE(times.size(), 2u);
  EXPECT_GE(times[0] - lossSeenMs, 5 * VCMJitterBuffer::kAssumedRoundTripMs / 2);
  EXPECT_LE(times[0] - lossSeenMs, 5 * VCMJitterBuffer::kAssumedRoundTripMs / 2 + 20);
  EXPECT_GE(times[1] - times[0], 500);
  EXPECT_LE(times[1] - times[0], 600);
  EXPECT_EQ(afterKeyFrame, callbacks.keyFrameRequests());
}

namespace {

// The RTCP module's round trips reach the session as the media session wires it; this only
// notes what went through.
struct RoundTripTap : RtcpRttStats {
  explicit RoundTripTap(RtpSession* s) : session(s) {}
  void OnRttUpdate(int64_t rttMs) override {
    session->OnRttUpdate(rttMs);
    last = rttMs;
  }
  int64_t LastProcessedRtt() const override { return last; }
  RtpSession* session;
  std::atomic<int64_t> last{0};
};

}  // namespace

// One XR report whose DLRR names a send time 0x7000 s back gives a round trip of 28,672,000 ms;
// through the RTCP module and the session it must not keep a loss the sender never repairs from
// being given up: the key frame is asked for within a second of the loss.
TEST(VideoReceiverRoundTrip, HugeXrRoundTripStillGivesALossUpWithinASecond) {
  LogCapture::instance();
  test_support::FakeClock clock;
  VCMTiming timing{&clock};
  RecordingCallbacks callbacks;
  callbacks.StampWith(&clock);
  RtpSession session(nullptr, nullptr, 0, 0);
  session.videoReceiver = std::make_shared<VideoReceiver>(&clock, nullptr, &callbacks, &timing);
  VideoReceiver& receiver = *session.videoReceiver;
  receiver.SetNackMode(kNack, -1, -1);
  receiver.SetNackSettings(500, 900, 2000);
  receiver.RegisterPacketRequestCallback(&callbacks);
  receiver.RegisterFrameTypeCallback(&callbacks);
  RoundTripTap tap(&session);
  test_support::RecordingTransport transport;
  rtcp::RtpRtcp module(&clock, &tap, nullptr, &transport);
  module.SetRTCPStatus(kRtcpReducedSize);
  module.SetRtcpXrRrtrStatus(true);

  clock.AdvanceMs(1000);  // the module forwards XR round trips after its first second
  rtcp::ExtendedReports xr;
  xr.AppendDlrrEntry(rtcp::DlrrEntry{0, rtcp::CompactNtp(clock.CurrentNtpTime()) - 0x70000000u, 0});
  const test_support::Bytes report = xr.ToBuffer();
  ASSERT_EQ(0, module.IncomingRtcpPacket(report.data(), report.size()));
  ASSERT_TRUE(RecordingCallbacks::WaitFor([&] { return tap.last.load() == 28672000; }));

  auto packet = [&](uint16_t seq, uint32_t ts, VideoFrameType type) {
    const OwnedPacket p =
        Make({seq, ts, true, true, type}, Payload(25, type == kVideoFrameKey ? 0x65 : 0x41));
    ASSERT_EQ(0, receiver.IncomingPacket(p.payload.data(), p.payload.size(), p.header));
    receiver.Decode(0);
  };
  packet(1, 3000, kVideoFrameKey);
  const int64_t lossSeenMs = clock.TimeInMilliseconds();
  packet(3, 9000, kVideoFrameDelta);  // 2 is lost for good
  for (int64_t t = 0; t < 1000 && callbacks.keyFrameRequests() == 0; t += 20) {
    clock.AdvanceMs(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  ASSERT_TRUE(RecordingCallbacks::WaitFor([&] { return callbacks.keyFrameRequests() >= 1; }, 200));
  EXPECT_LE(callbacks.keyFrameRequestTimes()[0] - lossSeenMs, 1000);
  module.Stop();
  receiver.StopProcess();
}

namespace {

// Ends the receiver from a callout of its process thread: destroys it there, or stops it there
// and lets its owner destroy it right after, while the callout has not returned yet.
class EndingCallout : public VCMFrameTypeCallback,
                      public VCMPacketRequestCallback,
                      public VCMReceiveStatisticsCallback {
 public:
  enum Which { kKeyFrameRequest, kNack, kStatistics };
  EndingCallout(Which which, bool destroy, std::unique_ptr<VideoReceiver>* receiver)
      : which_(which), destroy_(destroy), receiver_(receiver) {}

  int32_t RequestKeyFrame() override { return Call(kKeyFrameRequest) ? 0 : -1; }
  int32_t ResendPackets(const uint16_t*, uint16_t) override {
    Call(kNack);
    return 0;
  }
  void OnReceiveRatesUpdated(uint32_t, uint32_t) override { Call(kStatistics); }
  void OnDiscardedPacketsUpdated(int) override {}

  std::atomic<bool> ended{false};

 private:
  // Acts once, and only on the process thread; false for the first key-frame request, made
  // from the test's thread, so a request is scheduled for the process thread.
  bool Call(Which which) {
    if (std::this_thread::get_id() == testThread_) return false;
    if (which != which_ || acted_) return true;
    acted_ = true;
    if (destroy_) {
      receiver_->reset();
      ended = true;
    } else {
      (*receiver_)->StopProcess();
      ended = true;
      // The owner frees the receiver meanwhile; its members are touched after this returns.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return true;
  }

  bool acted_ = false;  // process thread only

  const Which which_;
  const bool destroy_;
  std::unique_ptr<VideoReceiver>* receiver_;
  const std::thread::id testThread_ = std::this_thread::get_id();
};

}  // namespace

// Nothing of the receiver is touched once its owner has freed it (AddressSanitizer), whichever
// callout of the process thread ends it.
TEST(VideoReceiverThread, CalloutThatEndsTheReceiverLeavesNothingTouchedAfterItIsFreed) {
  struct Case {
    const char* name;
    EndingCallout::Which which;
    bool destroy;
  };
  const Case cases[] = {
      {"key-frame request destroys it", EndingCallout::kKeyFrameRequest, true},
      {"NACK list destroys it", EndingCallout::kNack, true},
      {"statistics destroy it", EndingCallout::kStatistics, true},
      {"key-frame request stops it", EndingCallout::kKeyFrameRequest, false},
      {"NACK list stops it", EndingCallout::kNack, false},
      {"statistics stop it", EndingCallout::kStatistics, false},
  };
  LogCapture& log = LogCapture::instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock{100000};
    VCMTiming timing{&clock};
    std::unique_ptr<VideoReceiver> receiver =
        std::make_unique<VideoReceiver>(&clock, nullptr, nullptr, &timing);
    EndingCallout callout(c.which, c.destroy, &receiver);
    const size_t over = log.find(4, "VideoReceiver::Process() is over").size();
    receiver->SetNackMode(kNack, -1, -1);
    receiver->SetNackSettings(500, 900, 2000);
    receiver->RegisterPacketRequestCallback(&callout);
    receiver->RegisterFrameTypeCallback(&callout);
    receiver->RegisterReceiveStatisticsCallback(&callout);
    // A loss the NACK task asks for again, and a key-frame request that failed, so the
    // process thread tries it again.
    for (uint16_t seq : {1, 3}) {
      const OwnedPacket p = Make({seq, 3000u * seq, true, true, seq == 1 ? kVideoFrameKey : kVideoFrameDelta},
                                 Payload(25, 0x41));
      ASSERT_EQ(0, receiver->IncomingPacket(p.payload.data(), p.payload.size(), p.header));
      receiver->Decode(0);
    }
    ASSERT_EQ(-1, receiver->RequestKeyFrame());
    for (int i = 0; i < 30 && !callout.ended.load(); ++i) {
      clock.AdvanceMs(100);
      RecordingCallbacks::WaitFor([&] { return callout.ended.load(); }, 20);
    }
    ASSERT_TRUE(callout.ended.load());
    if (!c.destroy) {
      receiver.reset();
      // Joined by the destructor: the thread has ended.
      EXPECT_EQ(log.find(4, "VideoReceiver::Process() is over").size(), over + 1);
    }
    EXPECT_TRUE(RecordingCallbacks::WaitFor(
        [&] { return log.find(4, "VideoReceiver::Process() is over").size() == over + 1; }));
  }
}

// A key frame handed on answers a request that was only scheduled too: none follows it.
TEST_F(VideoReceiverTest, HandedOnKeyFrameClearsAScheduledRequest) {
  Wire();
  ASSERT_EQ(0, Packet(1, 3000, kVideoFrameKey));
  ASSERT_EQ(0, receiver->Decode(0));
  ASSERT_EQ(0, receiver->RequestKeyFrame());
  clock.AdvanceMs(100);
  ASSERT_EQ(0, receiver->RequestKeyFrame());  // within the interval: scheduled
  ASSERT_EQ(1, callbacks.keyFrameRequests());
  ASSERT_EQ(0, Packet(2, 6000, kVideoFrameKey));
  ASSERT_EQ(0, receiver->Decode(0));
  HoldAfterAPass(clock, *receiver, watch);
  EXPECT_EQ(1, callbacks.keyFrameRequests());
}

// A sender that ignores the requests gets one every 500 ms; the line is written once per burst.
TEST_F(VideoReceiverTest, RepeatedKeyFrameRequestIsLoggedOncePerBurst) {
  Wire();
  LogCapture::instance().clear();
  ASSERT_EQ(0, receiver->RequestKeyFrame());
  for (int i = 2; i <= 5; ++i) {
    clock.AdvanceMs(500);
    ASSERT_TRUE(RecordingCallbacks::WaitFor([&] { return callbacks.keyFrameRequests() >= i; })) << i;
  }
  EXPECT_EQ(1u, LogCapture::instance().find(3, "Do request key frame").size());
}
