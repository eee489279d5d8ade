// The audio output when no sound server answers.
#include <gtest/gtest.h>

#include "media/av_sync.h"
#include "media/output/audio_output.h"
#include "media_test_util.h"

using namespace ovix_receivers::media;

// With no device to open, start must return false and log the reason. The closing stop runs on an
// output that did not start, and must still return.
TEST(AudioOutputWithoutDevice, StartReturnsFalse) {
  const AudioFormat format = media_test::s16_stereo(48000);
  CircularQueue<Frame> frames(4);
  AVSync sync(false);
  media_test::LogCapture logs;
  output::AudioOutput output;
  EXPECT_FALSE(output.start(&format, &frames, &sync));
  EXPECT_TRUE(logs.contains("failed to start default audio device: error="));
  output.stop();
}
