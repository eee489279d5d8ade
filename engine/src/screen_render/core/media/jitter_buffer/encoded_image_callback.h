#pragma once
#include <cstdint>

#include "core/media/jitter_buffer/encoded_image.h"

struct EncodedImageResult {
  int32_t status = 0;
  uint32_t value = 0;
  bool flag = false;
};

// Receives every frame the video receiver hands on (the RTP session).
class EncodedImageCallback {
 public:
  virtual ~EncodedImageCallback() = default;
  // The image's buffer points into the frame and is valid only during the call.
  virtual EncodedImageResult OnEncodedImage(const EncodedImage& image, const CodecSpecificInfo* info) = 0;
  virtual void OnDroppedFrame() {}
};
