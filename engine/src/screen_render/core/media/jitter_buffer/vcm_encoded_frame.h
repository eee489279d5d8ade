#pragma once
#include <cstddef>
#include <cstdint>

#include "core/media/jitter_buffer/encoded_image.h"

// A frame as the jitter buffer hands it out: the image plus its render time and codec.
class VCMEncodedFrame : protected EncodedImage {
 public:
  VCMEncodedFrame();
  explicit VCMEncodedFrame(const EncodedImage& image);
  ~VCMEncodedFrame();
  VCMEncodedFrame(const VCMEncodedFrame&) = delete;
  VCMEncodedFrame& operator=(const VCMEncodedFrame&) = delete;

  const EncodedImage& EncodedImageRef() const { return *this; }
  const uint8_t* Buffer() const { return buffer; }
  size_t Length() const { return length; }
  size_t Size() const { return capacity; }
  uint32_t TimeStamp() const { return timestamp; }
  int32_t FrameType() const { return frameType; }
  bool Complete() const { return complete; }
  bool MissingFrame() const { return missingFrame_; }
  uint32_t Width() const { return width; }
  uint32_t Height() const { return height; }
  int64_t NtpTimeMs() const { return captureTimeNtpMs; }
  uint8_t PayloadType() const { return payloadType_; }
  VCMCodecType Codec() const { return codec_; }
  const CodecSpecificInfo* CodecSpecific() const { return &codecSpecificInfo_; }
  int64_t RenderTimeMs() const { return renderTimeMs_; }
  void SetRenderTime(int64_t renderTimeMs) { renderTimeMs_ = renderTimeMs; }

 protected:
  void Reset();
  // Grows the buffer to at least the given capacity, keeping its bytes; false, with the buffer
  // as it was, when the memory cannot be had.
  bool EnsureCapacity(size_t minimumCapacity);
  // Frees the buffer (the frame is empty); used to give memory back under the byte cap.
  void FreeBuffer();
  void CopyCodecType(int32_t rtpCodec);

  int64_t renderTimeMs_ = -1;
  uint8_t payloadType_ = 0;
  bool missingFrame_ = false;
  CodecSpecificInfo codecSpecificInfo_;
  VCMCodecType codec_ = kVCMCodecUnknown;
};
