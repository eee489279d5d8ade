// The audio output through a real device: a PulseAudio null sink started by the test
// fixture (scripts/pulse-test-env).
#include "media/output/audio_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "media/av_sync.h"
#include "media/media_builders.h"
#include "media_test_util.h"

using namespace ovix_receivers::media;
using ovix_receivers::media::output::AudioOutput;

namespace {

// Builds one interleaved 16-bit stereo block holding a sawtooth. The factor 2 fixes the layout at
// two channels, so format must be stereo: 48000 Hz for 20 ms gives 960 samples per channel, 1920
// in all and 3840 bytes. The ramp peaks at 95 x 300 = 28500, inside the int16_t range.
Frame pcm_block(const AudioFormat& format, int milliseconds, int64_t pts) {
  std::vector<int16_t> samples(static_cast<size_t>(format.sample_rate) * milliseconds / 1000 * 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i % 96) * 300);
  Frame frame;
  // ASSERT_TRUE needs a void function, so a failed build is recorded here and the frame is still
  // returned.
  EXPECT_TRUE(make_pcm_frame(format, samples.data(), samples.size() * 2, pts, &frame));
  return frame;
}

// Polls done every 5 ms and returns as soon as it holds, so the timeout costs time just when a
// test is failing.
template <typename Pred>
bool wait_for(Pred done, int timeout_ms = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    // Asks once more at the deadline, since the condition may have come true during the last
    // sleep.
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

TEST(AudioOutput, LongBlockIsWrittenInPiecesAndDrivesTheAudioClock) {
  const AudioFormat format = media_test::s16_stereo(48000);
  CircularQueue<Frame> frames(16);
  // A disabled AVSync ignores audio clock updates, so the clock must be enabled to show that the
  // output drives it.
  AVSync sync(true);
  media_test::LogCapture logs;
  AudioOutput output;
  ASSERT_TRUE(output.start(&format, &frames, &sync));
  EXPECT_TRUE(logs.contains("default audio device opened on audio output thread"));
  // Two seconds in one block: far more than the device buffer takes at once.
  ASSERT_EQ(frames.try_push(pcm_block(format, 2000, 1000000)), 0);
  int64_t first = 0;
  ASSERT_TRUE(wait_for([&] { return sync.audio_clock_pts(&first); }));
  EXPECT_GT(first, 1000000);
  EXPECT_LT(first, 3000000);  // only part of the block went out
  int64_t later = first;
  ASSERT_TRUE(wait_for([&] {
    sync.audio_clock_pts(&later);
    return later > first;
  }));
  // The block starts at 1,000,000 µs and lasts 2 s, so the clock may reach 3,000,000 but not pass
  // the end of the audio.
  EXPECT_LE(later, 3000000);
  bool first_line = false;
  for (const QString& line : logs.lines()) {
    if (!line.contains("first PCM buffer written: ")) continue;
    first_line = true;
    // Takes the number between "written: " and the next space.
    const long long bytes = line.section("written: ", 1).section(' ', 0, 0).toLongLong();
    EXPECT_GT(bytes, 0);
    // The whole block is 2 s x 48000 x 4 bytes = 384,000 bytes; a smaller first write proves that
    // it was split.
    EXPECT_LT(bytes, 2 * 48000 * 4);
  }
  EXPECT_TRUE(first_line);
  frames.stop();
  output.stop();
  EXPECT_TRUE(logs.contains("audio output thread exited"));
}

TEST(AudioOutput, StartsWithoutQtTimerWarnings) {
  const AudioFormat format = media_test::s16_stereo(48000);
  CircularQueue<Frame> frames(16);
  AVSync sync(false);
  media_test::LogCapture logs;
  AudioOutput output;
  ASSERT_TRUE(output.start(&format, &frames, &sync));
  ASSERT_EQ(frames.try_push(pcm_block(format, 100, 0)), 0);
  // Waits for a real write before stopping, so warnings from opening the device and from writing
  // are captured. The checks come after stop and so cover the shutdown too.
  ASSERT_TRUE(wait_for([&] { return logs.contains("first PCM buffer written"); }));
  frames.stop();
  output.stop();
  EXPECT_FALSE(logs.contains("Timers can only be used with threads started with QThread"));
  EXPECT_FALSE(logs.contains("QObject::startTimer"));
}

TEST(AudioOutput, BlockOfOtherRateIsDroppedAndPlaybackGoesOn) {
  const AudioFormat format = media_test::s16_stereo(48000);
  CircularQueue<Frame> frames(16);
  AVSync sync(true);
  media_test::LogCapture logs;
  AudioOutput output;
  // Sets 150 before the start and, further down, -5 during playback. Loudness is not checked, just
  // that blocks keep moving the clock.
  output.set_volume(150);
  ASSERT_TRUE(output.start(&format, &frames, &sync));
  ASSERT_EQ(frames.try_push(pcm_block(media_test::s16_stereo(44100), 20, 500000)), 0);
  ASSERT_EQ(frames.try_push(pcm_block(format, 20, 700000)), 0);
  int64_t pts = 0;
  ASSERT_TRUE(wait_for([&] { return sync.audio_clock_pts(&pts); }));
  // The dropped block would have put the clock near 500,000 to 520,000, so a first reading of at
  // least 700,000 shows that it left the clock alone.
  EXPECT_GE(pts, 700000);
  EXPECT_EQ(logs.count("[AudioOutput] [error] pending audio frame became incompatible: type=4"), 1);
  output.set_volume(-5);
  ASSERT_EQ(frames.try_push(pcm_block(format, 20, 800000)), 0);
  ASSERT_TRUE(wait_for([&] {
    sync.audio_clock_pts(&pts);
    return pts >= 800000;
  }));
  // finish, unlike stop, lets queued blocks drain; the thread then leaves with the queue's
  // finished code, 3.
  frames.finish();
  EXPECT_TRUE(wait_for(
      [&] { return logs.contains("audio output thread exited because input queue stopped: result=3"); }));
  output.stop();
}

// Each refused start must leave the output idle, because the same object is used for the next
// attempt and finally for one that succeeds.
TEST(AudioOutput, StartRefusals) {
  CircularQueue<Frame> frames(4);
  AVSync sync(false);
  AudioOutput output;
  AudioFormat planar = media_test::s16_stereo(48000);
  planar.sample_format = {kOwnFltp, kFormatKindOwn};
  media_test::LogCapture logs;
  EXPECT_FALSE(output.start(&planar, &frames, &sync));
  EXPECT_TRUE(logs.contains("audio output thread could not create a valid QAudioFormat"));
  AudioFormat no_rate = media_test::s16_stereo(0);
  EXPECT_FALSE(output.start(&no_rate, &frames, &sync));
  const AudioFormat format = media_test::s16_stereo(48000);
  EXPECT_FALSE(output.start(&format, nullptr, &sync));
  ASSERT_TRUE(output.start(&format, &frames, &sync));  // usable again after a failed start
  // The output is already running here, so a second start is refused although its arguments are
  // valid.
  EXPECT_FALSE(output.start(&format, &frames, &sync));
  frames.stop();
  output.stop();
}
