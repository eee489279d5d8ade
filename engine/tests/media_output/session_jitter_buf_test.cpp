#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../support/log_capture.h"
#include "core/media/common/media_timer_scheduler.h"
#include "core/media/common/mppc_client_session_jitter_buf.h"
#include "media_output_fakes.h"

using namespace media_output_test;

namespace {

// Timers are only recorded; the test drives the ticks itself.
class ManualScheduler : public MediaTimerScheduler {
 public:
  int scheduleTimer(ACE_Event_Handler* handler, const void*, const ACE_Time_Value& delay,
                    bool repeat) override {
    handler_ = handler;
    interval = delay;
    repeating = repeat;
    ++scheduled;
    return next_++;
  }
  int cancelTimer(int) override {
    ++cancelled;
    return 1;
  }
  ACE_Event_Handler* handler_ = nullptr;
  ACE_Time_Value interval;
  bool repeating = false;
  int scheduled = 0;
  int cancelled = 0;

 private:
  int next_ = 1;
};

constexpr uint32_t kAudioStep = 1024;  // 48 kHz ticks per AAC frame
constexpr uint32_t kVideoStep = 3000;  // 90 kHz ticks at 30 frames/s

class JitterBufTest : public ::testing::Test {
 protected:
  JitterBufTest() : buf_(&session_, 1000000, scheduler_, [this] { return nowMs_; }) {
    buf_.setSink(0, 0, &sink_);
  }

  void audio(uint32_t ts) { buf_.input(1, kBytes, sizeof(kBytes), ts); }
  void video(uint32_t ts) { buf_.input(0, kBytes, sizeof(kBytes), ts); }
  // Mode 0 as the session sets it up: started, then buffering off at the first input.
  void passThrough() {
    buf_.start();
    buf_.setPendingEnable(false);
    buf_.setPlayerMode(0);
  }
  void buffered(int mode) {
    buf_.start();
    buf_.setPlayerMode(mode);
  }
  void tick(uint32_t ms = 20) {
    nowMs_ += ms;
    buf_.handle_timeout(ACE_Time_Value::zero, nullptr);
  }
  std::vector<uint64_t> sinkTimes(int kind) const {
    std::vector<uint64_t> out;
    for (const auto& u : sink_.units)
      if (u.kind == kind) out.push_back(u.timestamp);
    return out;
  }

  static constexpr uint8_t kBytes[4] = {1, 2, 3, 4};
  uint64_t nowMs_ = 1000000;
  ManualScheduler scheduler_;
  TestSession session_;
  RecordingFilter sink_;
  MPPCClientSessionJitterBuf buf_;
};
constexpr uint8_t JitterBufTest::kBytes[4];

TEST_F(JitterBufTest, AudioAloneAdvancesBy21333MicrosecondSteps) {
  passThrough();
  for (uint32_t i = 0; i < 4; ++i) audio(5000 + i * kAudioStep);
  EXPECT_FALSE(buf_.isEnabled());
  EXPECT_EQ(buf_.queuedAudio(), 0u);
  EXPECT_EQ(sinkTimes(1), (std::vector<uint64_t>{0, 21333, 42666, 63999}));
}

TEST_F(JitterBufTest, VideoStartsAtTheAudioPosition) {
  passThrough();
  audio(100);
  audio(100 + kAudioStep);
  video(777777);
  video(777777 + kVideoStep);
  EXPECT_EQ(sinkTimes(0), (std::vector<uint64_t>{21333, 21333 + 33333}));
}

TEST_F(JitterBufTest, LargeStepsRepeatThePreviousStep) {
  passThrough();
  audio(0);
  audio(kAudioStep);
  audio(kAudioStep + 70000);      // above 65534
  audio(kAudioStep + 70000 - 5);  // backwards wraps to a huge step
  EXPECT_EQ(sinkTimes(1), (std::vector<uint64_t>{0, 21333, 42666, 63999}));
}

TEST_F(JitterBufTest, AudioAndVideoSnapOnlyBeyond100Ms) {
  struct Case {
    uint32_t audioAheadTicks;  // 48 kHz
    int64_t wantVideo;         // video position once audio is that far ahead
  } cases[] = {
      {7200, 150000},  // 150 ms: the lagging video jumps to the audio position
      {4320, 0},       // 90 ms: nothing changes
  };
  for (const auto& c : cases) {
    MPPCClientSessionJitterBuf buf(&session_, 1000000, scheduler_, [this] { return nowMs_; });
    buf.start();
    buf.setPendingEnable(false);
    buf.input(0, kBytes, 4, 0);
    buf.input(1, kBytes, 4, 0);
    buf.input(1, kBytes, 4, c.audioAheadTicks);
    EXPECT_EQ(buf.videoPosition(), c.wantVideo) << c.audioAheadTicks;
    EXPECT_EQ(buf.audioPosition(), c.audioAheadTicks * 1000 / 48) << c.audioAheadTicks;
    buf.input(0, kBytes, 4, kVideoStep);
    EXPECT_EQ(buf.videoPosition(), c.wantVideo + 33333) << c.audioAheadTicks;
  }
}

TEST_F(JitterBufTest, Mode1BurstDropsTheOldest100MsOnceHalfASecondIsQueued) {
  buffered(1);
  EXPECT_EQ(buf_.bufferTime(), 500000);
  for (uint32_t i = 0; i < 24; ++i) audio(i * kAudioStep);
  EXPECT_EQ(buf_.queuedAudio(), 24u);
  // Frame 24 makes 511992 µs queued: the frames up to 100 ms after the first go (0..4).
  audio(24 * kAudioStep);
  EXPECT_EQ(buf_.queuedAudio(), 25u - 5u);
  EXPECT_EQ(buf_.playTime(), 5 * 21333);
  // The rest of a 700 ms burst trims once more when the span again reaches 500 ms.
  for (uint32_t i = 25; i < 33; ++i) audio(i * kAudioStep);
  EXPECT_EQ(buf_.queuedAudio(), 33u - 10u);
  EXPECT_EQ(buf_.playTime(), 10 * 21333);
  EXPECT_TRUE(sink_.units.empty());
}

TEST_F(JitterBufTest, TimerReleasesAudioAtTheClockPace) {
  buffered(1);
  ASSERT_EQ(scheduler_.scheduled, 1);
  EXPECT_EQ(scheduler_.interval, ACE_Time_Value(0, 20000));
  EXPECT_TRUE(scheduler_.repeating);
  for (uint32_t i = 0; i < 10; ++i) audio(i * kAudioStep);
  tick();  // play time 20000: frame 0
  EXPECT_EQ(sinkTimes(1), (std::vector<uint64_t>{0}));
  tick();  // 40000: frame 1 (21333)
  tick();  // 60000: frame 2 (42666)
  EXPECT_EQ(sinkTimes(1).size(), 3u);
  tick(200);  // a late tick releases everything that is due
  EXPECT_EQ(buf_.playTime(), 260000);
  EXPECT_EQ(sinkTimes(1).size(), 10u);
  // Play time never runs more than one tick ahead of the oldest queued audio.
  audio(10 * kAudioStep);
  tick();
  EXPECT_EQ(buf_.playTime(), 213330 + 20000);
  EXPECT_EQ(sinkTimes(1).size(), 11u);
}

TEST_F(JitterBufTest, ReleasedFramesInterleaveByPositionAudioFirst) {
  buffered(1);
  audio(0);
  video(0);  // starts at the audio position 0
  audio(kAudioStep);
  video(kVideoStep / 2);  // 16666
  tick(40);
  ASSERT_EQ(sink_.units.size(), 4u);
  EXPECT_EQ(sink_.units[0].kind, 1);
  EXPECT_EQ(sink_.units[1].kind, 0);
  EXPECT_EQ(sink_.units[2].timestamp, 16666u);
  EXPECT_EQ(sink_.units[3].timestamp, 21333u);
}

TEST_F(JitterBufTest, Mode2VideoOnlyWaitsThenDrains) {
  buffered(2);
  EXPECT_EQ(buf_.fastPlayLimit(), 500000);
  for (uint32_t i = 0; i < 5; ++i) video(i * kVideoStep);
  for (int t = 0; t < 24; ++t) tick();
  EXPECT_TRUE(sink_.units.empty());
  tick();  // 25 ticks without new video
  EXPECT_EQ(sinkTimes(0), (std::vector<uint64_t>{0}));
  tick();
  EXPECT_EQ(sinkTimes(0).size(), 2u);
  // More than 500 ms queued drains without waiting.
  for (uint32_t i = 5; i < 25; ++i) video(i * kVideoStep);
  const size_t before = sink_.units.size();
  tick();
  EXPECT_EQ(sink_.units.size(), before + 1);
}

TEST_F(JitterBufTest, FiveSecondsOverBufferedDrop40Ms) {
  buffered(1);
  // Audio arrives at the pace of its own clock, so the arrival jitter stays near 0, while
  // play-out has fallen 300 ms behind: 15 frames queue up before the first real tick.
  const uint64_t start = nowMs_;
  uint32_t n = 0;
  auto arrive = [&] {
    nowMs_ = start + static_cast<uint64_t>(n) * 21333 / 1000;
    audio(n++ * kAudioStep);
  };
  for (int i = 0; i < 15; ++i) {
    arrive();
    buf_.timeoutProcess(0);
  }
  int droppedAt = 0;
  for (int tickNo = 16; tickNo <= 6 * 50 && droppedAt == 0; ++tickNo) {
    const size_t queued = buf_.queuedAudio();
    arrive();
    buf_.timeoutProcess(21333);  // one frame in, one frame out
    if (buf_.queuedAudio() + 2 <= queued) droppedAt = tickNo;
  }
  // The check runs every 50th tick; the fifth in a row over half the buffer drops 40 ms.
  EXPECT_EQ(droppedAt, 5 * 50);
  EXPECT_LT(buf_.jitterInfo().lastJitter, 2000);
}

TEST_F(JitterBufTest, DisablingWithVideoQueuedAsksForAKeyFrame) {
  buffered(1);
  video(0);
  video(kVideoStep);
  audio(0);
  EXPECT_EQ(buf_.queuedVideo(), 2u);
  buf_.setPendingEnable(false);
  audio(kAudioStep);  // applied at the next input
  EXPECT_FALSE(buf_.isEnabled());
  EXPECT_EQ(buf_.queuedVideo(), 0u);
  EXPECT_EQ(session_.keyFrameRequests, 1);
  EXPECT_EQ(scheduler_.cancelled, 1);
  buf_.stop();
  EXPECT_EQ(session_.keyFrameRequests, 1);  // nothing queued any more
}

// Video alone in mode 2 whose positions do not move on (a constant timestamp, steps all above
// the largest one taken, or steps far too small) still leaves, in arrival order.
TEST_F(JitterBufTest, VideoWhosePositionsStallLeavesByArrival) {
  struct Case {
    const char* what;
    uint32_t step;
    size_t maxQueued;
  };
  const Case cases[] = {
      {"constant timestamps", 0, 6},
      {"every step above the largest", 70000, 6},
      {"one tick a frame", 1, 62},
  };
  for (const Case& c : cases) {
    MPPCClientSessionJitterBuf buf(&session_, 1000000, scheduler_, [this] { return nowMs_; });
    RecordingFilter sink;
    buf.setSink(0, 0, &sink);
    buf.start();
    buf.setPlayerMode(2);
    size_t worst = 0;
    // Five seconds of 30 frames a second, the timer ticking every 20 ms.
    uint32_t ts = 1000;
    size_t frames = 0;
    for (int ms = 0; ms < 5000; ms += 10) {
      if (ms % 33 < 10) {
        buf.input(0, kBytes, sizeof(kBytes), ts);
        ts += c.step;
        ++frames;
      }
      nowMs_ += 10;
      if (ms % 20 == 10) buf.handle_timeout(ACE_Time_Value::zero, nullptr);
      worst = std::max(worst, buf.queuedVideo());
    }
    EXPECT_LE(worst, c.maxQueued) << c.what;
    EXPECT_GE(sink.units.size() + c.maxQueued, frames) << c.what;
  }
}

TEST_F(JitterBufTest, QueuedVideoIsBoundedByCountAndBytes) {
  buffered(2);
  for (uint32_t i = 0; i < 1000; ++i) video(i * kVideoStep);
  EXPECT_EQ(buf_.queuedVideo(), MPPCClientSessionJitterBuf::kMaxQueuedVideo);
  EXPECT_EQ(sinkTimes(0).size(), 1000 - MPPCClientSessionJitterBuf::kMaxQueuedVideo);
  EXPECT_EQ(sinkTimes(0).front(), 0u);  // the oldest leave first

  MPPCClientSessionJitterBuf big(&session_, 1000000, scheduler_, [this] { return nowMs_; });
  RecordingFilter sink;
  big.setSink(0, 0, &sink);
  big.start();
  big.setPlayerMode(2);
  const std::vector<uint8_t> frame(1 << 20, 0);
  for (uint32_t i = 0; i < 40; ++i)
    big.input(0, frame.data(), static_cast<uint32_t>(frame.size()), i * kVideoStep);
  EXPECT_LE(big.queuedVideoBytes(), MPPCClientSessionJitterBuf::kMaxQueuedVideoBytes);
  EXPECT_EQ(big.queuedVideoBytes(), big.queuedVideo() * frame.size());
  EXPECT_EQ(sink.units.size() + big.queuedVideo(), 40u);
}

TEST_F(JitterBufTest, OnceASecondTheJitterFiguresAreLoggedAndStartAgain) {
  auto& log = test_support::LogCapture::instance();
  log.clear();
  buffered(1);
  // Every other audio frame arrives 5 ms late: the arrival jitter swings between 0 and 5 ms.
  const uint64_t start = nowMs_;
  uint32_t n = 0;
  auto arrive = [&] {
    nowMs_ = start + static_cast<uint64_t>(n) * 21333 / 1000 + (n % 2 ? 5 : 0);
    audio(n++ * kAudioStep);
  };
  for (int tickNo = 1; tickNo < 50; ++tickNo) {
    arrive();
    buf_.timeoutProcess(21333);
  }
  arrive();
  const JitterInfo& info = buf_.jitterInfo();
  const int64_t maxJitter = info.maxjitter;
  const int64_t minJitter = info.minjitter;
  const double smoothed = info.fJitter;
  EXPECT_GE(maxJitter, 4000);
  EXPECT_LE(maxJitter, 6000);
  EXPECT_LT(minJitter, 1000);
  EXPECT_TRUE(log.find(6, "jitterInfo:maxjitter").empty());
  buf_.timeoutProcess(21333);  // the fiftieth tick: the once-a-second check

  const std::string figures = "jitterInfo:maxjitter = " + std::to_string(maxJitter) +
                              " minjitter = " + std::to_string(minJitter) + " ";
  EXPECT_EQ(log.find(6, figures).size(), 1u) << figures;
  EXPECT_EQ(info.maxjitter, 0);
  EXPECT_EQ(info.minjitter, 0xFFFFFFFFLL);
  EXPECT_EQ(info.sum, 0u);
  EXPECT_EQ(info.count, 0);
  EXPECT_EQ(info.avgJitter, 0);
  EXPECT_EQ(info.fJitter, smoothed);  // the smoothed figure carries on
}

}  // namespace
