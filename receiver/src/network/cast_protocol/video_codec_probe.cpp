#include "network/cast_protocol/video_codec_probe.h"

namespace ovix_receivers::network::cast_protocol {

VideoCodecGuess probe_annexb_codec(const uint8_t* data, size_t size) {
  if (data == nullptr) return VideoCodecGuess::Unknown;
  bool h264 = false;
  for (size_t i = 0; i + 3 < size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const size_t header = i + 3;
    const uint8_t b0 = data[header];
    if (header + 1 < size) {
      const uint8_t b1 = data[header + 1];
      const int hevc_type = (b0 >> 1) & 0x3F;
      // Forbidden bit and layer id 0, temporal id plus one never 0.
      if ((b0 & 0x81) == 0 && (b1 & 0x07) != 0 && hevc_type >= 32 && hevc_type <= 34)
        return VideoCodecGuess::H265;
    }
    const int avc_type = b0 & 0x1F;
    if ((b0 & 0x80) == 0 && (avc_type == 7 || avc_type == 5)) h264 = true;
    i = header - 1;
  }
  return h264 ? VideoCodecGuess::H264 : VideoCodecGuess::Unknown;
}

}  // namespace ovix_receivers::network::cast_protocol
