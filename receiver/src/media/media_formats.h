#pragma once

#include <cstdint>
#include <vector>

namespace ovix_receivers::media {

// Names a codec, a pixel format or a sample format. kind 1: the receiver's own
// codes; kind 2: an FFmpeg enumeration value; kind 0 (value 0): not set.
struct FormatCode {
  int value = 0;
  int kind = 0;
};

inline bool operator==(const FormatCode& a, const FormatCode& b) {
  return a.value == b.value && a.kind == b.kind;
}
inline bool operator!=(const FormatCode& a, const FormatCode& b) { return !(a == b); }

// Own codes (kind 1).
enum OwnCode : int {
  kOwnCodecH264 = 1,
  kOwnCodecAac = 2,
  kOwnYuv420p = 1,
  kOwnNv12 = 2,
  kOwnS16 = 3,
  kOwnFlt = 4,
  kOwnFltp = 5,
};

constexpr int kFormatKindNone = 0;
constexpr int kFormatKindOwn = 1;
constexpr int kFormatKindFFmpeg = 2;

// Whether a codec code names a codec, which decides between encoded and raw input.
inline bool codec_is_set(const FormatCode& codec) {
  return (codec.kind == kFormatKindOwn && codec.value != 0) ||
         (codec.kind == kFormatKindFFmpeg && codec.value >= 0);
}

struct AudioFormat {
  FormatCode sample_format;
  int sample_rate = 0;
  int channels = 0;
  uint64_t channel_layout = 0;  // channel mask; 0 = default layout for channels
  int bytes_per_second = 0;
};

struct VideoFormat {
  FormatCode pixel_format;
  int width = 0;
  int height = 0;
};

struct CodecParams {
  FormatCode codec;
  std::vector<uint8_t> config;  // AudioSpecificConfig, parameter sets; empty when none
};

}  // namespace ovix_receivers::media
