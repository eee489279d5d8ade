// The audio output when no sound server answers.
#include <gtest/gtest.h>

#include "media/av_sync.h"
#include "media/output/audio_output.h"
#include "media_test_util.h"

using namespace ovix_receivers::media;

TEST(AudioOutputWithoutDevice, StartReturnsFalse) {
  AudioFormat format;
  format.sample_format = {kOwnS16, kFormatKindOwn};
  format.sample_rate = 48000;
  format.channels = 2;
  format.bytes_per_second = 192000;
  CircularQueue<Frame> frames(4);
  AVSync sync(false);
  media_test::LogCapture logs;
  output::AudioOutput output;
  EXPECT_FALSE(output.start(&format, &frames, &sync));
  EXPECT_TRUE(logs.contains("failed to start default audio device: error="));
  output.stop();
}
