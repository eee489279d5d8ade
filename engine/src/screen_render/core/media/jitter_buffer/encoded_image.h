#pragma once
#include <cstddef>
#include <cstdint>

#include "core/media/jitter_buffer/vcm_codec_type.h"

// Codec details that travel with a handed-on frame; only the type is ever filled.
struct CodecSpecificInfo {
  int32_t codecType = kVCMCodecUnknown;
  uint8_t reserved[20] = {};
};

// One encoded frame as it leaves the jitter buffer. The buffer belongs to the frame
// that owns this image; a copy handed to a callback is valid only during the call.
struct EncodedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t timestamp = 0;         // RTP, 90 kHz
  int64_t captureTimeNtpMs = -1;  // -1 unknown
  int64_t captureTimeMs = 0;
  int32_t frameType = 4;  // 3 key, 4 delta (VideoFrameType)
  uint8_t* buffer = nullptr;
  size_t length = 0;
  size_t capacity = 0;
  bool complete = false;
};
