// The A/V sync clock on an injected clock: disabled for every cast, and the rule of an
// enabled clock.
#include "media/av_sync.h"

#include <gtest/gtest.h>

#include "media/frame.h"
#include "media_test_util.h"

using ovix_receivers::media::AVSync;
using ovix_receivers::media::kNoPts;

namespace {

struct FakeClock {
  double now_us = 1e9;
  AVSync::NowFunction fn() {
    return [this] { return now_us; };
  }
};

}  // namespace

TEST(AVSync, DisabledAnswersNowAndIgnoresUpdates) {
  FakeClock clock;
  AVSync sync(false, clock.fn());
  media_test::LogCapture logs;
  sync.update_audio_clock(5000000);
  sync.update_video_clock(0);
  for (int64_t pts : {int64_t{0}, int64_t{-900000}, int64_t{90000000}, kNoPts}) {
    bool drop = true;
    EXPECT_EQ(sync.compute_video_delay(&drop, pts), 0);
    EXPECT_FALSE(drop);
  }
  int64_t audio = 0;
  EXPECT_FALSE(sync.audio_clock_pts(&audio));
  EXPECT_TRUE(logs.lines().isEmpty());
}

TEST(AVSync, EnabledRuleTable) {
  struct Case {
    const char* name;
    bool audio;         // audio clock set
    double audio_lead;  // video pts − audio pts at the moment of the question (µs)
    int64_t step;       // pts distance to the last shown picture
    double elapsed;     // real time since the last picture was due
    int64_t expect_ms;
    bool expect_drop;
  };
  const Case cases[] = {
      {"no audio, due", false, 0, 33333, 33333, 0, false},
      {"no audio, 20 ms early", false, 0, 33333, 13333, 5, false},
      {"no audio, 3.5 ms early", false, 0, 33333, 29833, 3, false},
      {"no audio, under 1 ms early", false, 0, 33333, 32833, 0, false},
      {"video 150 ms behind audio", true, -150000, 33333, 0, 0, true},
      {"in sync", true, 0, 33333, 33333, 0, false},
      // 60 ms ahead: threshold 40 ms, delay 33,333 x 1.6 = 53,333 µs, so 20 ms to go at 33 ms.
      {"video 60 ms ahead", true, 60000, 33333, 33333, 5, false},
      {"video 60 ms ahead, then due", true, 60000, 33333, 53334, 0, false},
      // 50 ms behind: delay 33,333 − 50,000 < 0 becomes 0, shown at once.
      {"video 50 ms behind", true, -50000, 33333, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    AVSync sync(true, clock.fn());
    bool drop = true;
    media_test::LogCapture logs;
    ASSERT_EQ(sync.compute_video_delay(&drop, 1000000), 0);  // first picture
    EXPECT_TRUE(logs.contains("[AVSync] [info] video sync first frame: pts=1000000"));
    sync.update_video_clock(1000000);
    clock.now_us += c.elapsed;
    const int64_t next = 1000000 + c.step;
    if (c.audio) {
      // The video clock reads 1,000,000 + elapsed now; place the audio clock so that
      // video − audio equals the lead.
      sync.update_audio_clock(static_cast<int64_t>(1000000 + c.elapsed - c.audio_lead));
    }
    EXPECT_EQ(sync.compute_video_delay(&drop, next), c.expect_ms);
    EXPECT_EQ(drop, c.expect_drop);
  }
}

TEST(AVSync, StalledPacingResynchronisesFrameTimer) {
  FakeClock clock;
  AVSync sync(true, clock.fn());
  bool drop = false;
  sync.compute_video_delay(&drop, 0);
  sync.update_video_clock(0);
  clock.now_us += 1000000;  // a second without a picture
  EXPECT_EQ(sync.compute_video_delay(&drop, 33333), 0);
  sync.update_video_clock(33333);
  // Had the frame timer stayed a second behind, the next picture would be due at once;
  // reset to now it waits for its own distance.
  clock.now_us += 10000;
  EXPECT_EQ(sync.compute_video_delay(&drop, 66666), 5);
}

TEST(AVSync, PictureWithoutPtsTouchesNothing) {
  FakeClock clock;
  AVSync sync(true, clock.fn());
  bool drop = true;
  EXPECT_EQ(sync.compute_video_delay(&drop, kNoPts), 0);
  EXPECT_FALSE(drop);
  sync.update_audio_clock(kNoPts);
  int64_t audio = 0;
  EXPECT_FALSE(sync.audio_clock_pts(&audio));
  sync.update_audio_clock(42);
  ASSERT_TRUE(sync.audio_clock_pts(&audio));
  EXPECT_EQ(audio, 42);
}
