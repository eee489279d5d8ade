#pragma once
#include <cstdint>

// The jitter buffer's own codec numbers; the RTP side numbers H.264 1 and H.265 2.
enum VCMCodecType : int32_t {
  kVCMCodecH264 = 2,
  kVCMCodecH265 = 3,
  kVCMCodecUnknown = 9,
};

// Maps the video header's codec (1 H.264, 2 H.265) to ours.
inline VCMCodecType VCMCodecTypeFromRtpCodec(int32_t rtpCodec) {
  if (rtpCodec == 1) return kVCMCodecH264;
  if (rtpCodec == 2) return kVCMCodecH265;
  return kVCMCodecUnknown;
}
