/*
 * Searches an access unit for the units that reveal its codec, with H.265 winning over H.264 when
 * both tests match.
 */
#include "network/cast_protocol/video_codec_probe.h"

#include "media/annexb_units.h"

namespace ovix_receivers::network::cast_protocol {

VideoCodecGuess probe_annexb_codec(const uint8_t* data, size_t size) {
  bool h264 = false;
  const bool h265 = media::find_annexb_unit(data, size, [&h264](const uint8_t* unit, size_t rest) {
    const uint8_t b0 = unit[0];
    if (rest > 1) {
      const uint8_t b1 = unit[1];
      // A first byte of 0x42 gives 0x21, which is 33, an H.265 SPS.
      const int hevc_type = (b0 >> 1) & 0x3F;
      // Forbidden bit and layer id 0, temporal id plus one never 0.
      if ((b0 & 0x81) == 0 && (b1 & 0x07) != 0 && hevc_type >= 32 && hevc_type <= 34) return true;
    }
    const int avc_type = b0 & 0x1F;
    // Does not end the search, so a later unit can still show H.265. 0x67 gives type 7, 0x65 type
    // 5.
    if ((b0 & 0x80) == 0 && (avc_type == 7 || avc_type == 5)) h264 = true;
    return false;
  });
  if (h265) return VideoCodecGuess::H265;
  return h264 ? VideoCodecGuess::H264 : VideoCodecGuess::Unknown;
}

}  // namespace ovix_receivers::network::cast_protocol
