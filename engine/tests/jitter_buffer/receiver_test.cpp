// The receiver's result codes, its timing checks and what it feeds the timing model.
#include "core/media/jitter_buffer/receiver.h"

#include <gtest/gtest.h>

#include "../support/log_capture.h"
#include "core/media/jitter_buffer/timing.h"
#include "core/media/jitter_buffer/vcm_encoded_frame.h"
#include "fake_clock.h"
#include "packet_maker.h"

using namespace jb_test;
using test_support::LogCapture;

namespace {

class ReceiverTest : public ::testing::Test {
 protected:
  ReceiverTest() { LogCapture::instance().clear(); }

  // A call with the defaults gives a complete one-packet frame, since first and marker are both
  // set. The VCMPacket points into the payload that p owns, so p has to outlive the InsertPacket
  // call.
  int32_t Insert(uint16_t seq, uint32_t ts, VideoFrameType type = kVideoFrameDelta, bool first = true,
                 bool marker = true) {
    const OwnedPacket p = Make({seq, ts, first, marker, type}, Payload(30, 0x41));
    return receiver.InsertPacket(p.packet());
  }
  // Timestamp of the frame handed on, 0 when none.
  uint32_t Next() {
    VCMEncodedFrame* frame = receiver.FrameForDecoding(0, false);
    if (frame == nullptr) return 0;
    // Read before ReleaseFrame hands the frame back. As 0 stands for no frame, the tests use
    // timestamps above 0.
    const uint32_t ts = frame->TimeStamp();
    EXPECT_GE(frame->RenderTimeMs(), 0);
    receiver.ReleaseFrame(frame);
    return ts;
  }

  // Declaration order matters: timing takes a pointer to clock, and receiver takes pointers to
  // both, so they must be built in this order and destroyed in reverse.
  FakeClock clock{50000};
  VCMTiming timing{&clock};
  VCMReceiver receiver{&timing, &clock, nullptr};
};

}  // namespace

TEST_F(ReceiverTest, OldPacketsAreNotErrorsUntilTheRunFlushes) {
  ASSERT_EQ(VCM_OK, Insert(1, 90000, kVideoFrameKey));
  ASSERT_EQ(90000u, Next());
  // Timestamp 3000 is older than the decoded 90000, so these 300 packets come too late but still
  // return VCM_OK. The next one, the 301st in the run, gets the flush indication.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(VCM_OK, Insert(static_cast<uint16_t>(2 + i), 3000)) << i;
  EXPECT_EQ(VCM_FLUSH_INDICATOR, Insert(400, 3000));
}

TEST_F(ReceiverTest, SizeErrorIsAJitterBufferError) {
  std::vector<uint8_t> huge(4000001, 0x41);
  // First, marker and key frame are all set, so the size is the only unusual thing about this
  // packet.
  const OwnedPacket p{huge, MakeHeader({1, 3000, true, true, kVideoFrameKey})};
  EXPECT_EQ(VCM_JITTER_BUFFER_ERROR, receiver.InsertPacket(p.packet()));
}

TEST_F(ReceiverTest, TimingErrorsFlushAndResetTiming) {
  struct Case {
    const char* name;
    int minPlayoutMs;
    int maxPlayoutMs;
    const char* log;
  };
  // In the second case the maximum clamps the render time to 10000 ms ahead, so it is the target
  // delay, lifted to 10001 by the minimum, that trips the check.
  const Case cases[] = {
      {"render time too far away", 15000, 20000,
       "A frame about to be decoded is out of the configured, frame_delay: 15000"},
      {"target delay too large", 10001, 10000, "has grown larger than max_video_delay_ms_"},
  };
  uint16_t seq = 1;
  uint32_t ts = 90000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture::instance().clear();
    timing.SetMinPlayoutDelay(c.minPlayoutMs);
    timing.SetMaxPlayoutDelay(c.maxPlayoutMs);
    clock.AdvanceMs(33);
    ASSERT_EQ(VCM_OK, Insert(seq++, ts += 3000, kVideoFrameKey));
    EXPECT_EQ(0u, Next());
    EXPECT_EQ(1u, LogCapture::instance().find(3, c.log).size());
    // Flushed and reset: the frame is gone and the playout delays are the defaults again.
    EXPECT_EQ(0u, Next());
    EXPECT_EQ(0, timing.MinPlayoutDelay());
    // VCMTiming::Reset keeps the maximum playout delay, as WaitingTimeAndReset in the timing tests
    // expects, so it is set here explicitly.
    timing.SetMaxPlayoutDelay(10000);
    clock.AdvanceMs(33);
    ASSERT_EQ(VCM_OK, Insert(seq++, ts += 3000, kVideoFrameKey));
    EXPECT_EQ(ts, Next());
  }
}

TEST_F(ReceiverTest, NoCompleteFrameLogsOnlyAfterACompletingInsert) {
  ASSERT_EQ(VCM_OK, Insert(1, 3000, kVideoFrameKey));
  ASSERT_EQ(3000u, Next());
  // Without a marker, sequence 2 leaves frame 6000 open, so the failed hand-out stays silent.
  // Later sequence 4 completes frame 9000 while 3 is missing, and the same failure is logged once.
  ASSERT_EQ(VCM_OK, Insert(2, 6000, kVideoFrameDelta, true, false));
  EXPECT_EQ(0u, Next());
  EXPECT_TRUE(LogCapture::instance().find(4, "NextMaybeIncompleteTimestamp, return nullptr").empty());
  // Complete but not continuous (frame 6000 still lacks its end).
  ASSERT_EQ(VCM_OK, Insert(4, 9000));
  EXPECT_EQ(0u, Next());
  EXPECT_EQ(1u, LogCapture::instance().find(4, "NextMaybeIncompleteTimestamp, return nullptr").size());
}

TEST_F(ReceiverTest, CompleteFramesFeedTheTimingModel) {
  // Frames 33 ms apart at 3000 ticks: render times follow the arrivals plus the delay.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(VCM_OK, Insert(static_cast<uint16_t>(i + 1), 3000u * (i + 1),
                             i == 0 ? kVideoFrameKey : kVideoFrameDelta));
    VCMEncodedFrame* frame = receiver.FrameForDecoding(0, false);
    ASSERT_NE(nullptr, frame);
    // 3000 ticks are 33.3 ms but the clock moves 33, so by the last frame a fixed 90 kHz rate
    // would be 19 * 0.33 = 6.3 ms off. The tolerance of 2 holds only if the model follows the
    // arrivals.
    EXPECT_NEAR(clock.TimeInMilliseconds() + timing.CurrentDelayMs(), frame->RenderTimeMs(), 2) << i;
    receiver.ReleaseFrame(frame);
    clock.AdvanceMs(33);
  }
}

TEST_F(ReceiverTest, NackListThroughTheReceiver) {
  receiver.SetNackMode(kNack, -1, -1);
  receiver.SetNackSettings(500, 900, 2000);
  ASSERT_EQ(VCM_OK, Insert(1, 3000, kVideoFrameKey));
  ASSERT_EQ(3000u, Next());
  ASSERT_EQ(VCM_OK, Insert(4, 6000));
  // Starts as true so that the false below proves NackList wrote it.
  bool request = true;
  EXPECT_EQ((std::vector<uint16_t>{2, 3}), receiver.NackList(&request));
  EXPECT_FALSE(request);
  // 10001 is refused; 100 is accepted and passed on as the minimum playout delay of the timing
  // object.
  EXPECT_EQ(-1, receiver.SetMinReceiverDelay(10001));
  EXPECT_EQ(0, receiver.SetMinReceiverDelay(100));
  EXPECT_EQ(100, timing.MinPlayoutDelay());
}
