// The receiver's look at a sender's first video frames: which codec its parameter sets name.
#include "fuzz_check.h"
#include "network/cast_protocol/video_codec_probe.h"

using ovix_receivers::network::cast_protocol::probe_annexb_codec;
using ovix_receivers::network::cast_protocol::VideoCodecGuess;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const VideoCodecGuess guess = probe_annexb_codec(data, size);
  FUZZ_CHECK(guess == VideoCodecGuess::Unknown || guess == VideoCodecGuess::H264 ||
             guess == VideoCodecGuess::H265);
  // Without a start code nothing can be known.
  if (size < 4) FUZZ_CHECK(guess == VideoCodecGuess::Unknown);
  return 0;
}
