/*
 * Owns the byte buffer behind an encoded frame: construction from an image makes a deep copy,
 * EnsureCapacity grows the buffer, and the destructor frees it. Reset empties the frame but keeps
 * the memory for the next one, while FreeBuffer gives it back.
 */
#include "core/media/jitter_buffer/vcm_encoded_frame.h"

#include <cstring>
#include <new>

VCMEncodedFrame::VCMEncodedFrame() = default;

VCMEncodedFrame::VCMEncodedFrame(const EncodedImage& image) : EncodedImage(image) {
  // Cleared before EnsureCapacity, which would otherwise copy from and delete a pointer taken over
  // from the source image.
  buffer = nullptr;
  capacity = 0;
  length = 0;
  if (image.buffer != nullptr && image.length > 0 && EnsureCapacity(image.length)) {
    std::memcpy(buffer, image.buffer, image.length);
    length = image.length;
  }
}

VCMEncodedFrame::~VCMEncodedFrame() { delete[] buffer; }

void VCMEncodedFrame::Reset() {
  renderTimeMs_ = -1;
  timestamp = 0;
  frameType = 4;
  width = 0;
  height = 0;
  complete = false;
  missingFrame_ = false;
  length = 0;
  codecSpecificInfo_ = CodecSpecificInfo();
  codec_ = kVCMCodecUnknown;
}

bool VCMEncodedFrame::EnsureCapacity(size_t minimumCapacity) {
  if (minimumCapacity <= capacity) return true;
  // Grown on "cm.iothread": out of memory is a refused frame there, never a throw.
  uint8_t* newBuffer = new (std::nothrow) uint8_t[minimumCapacity];
  if (newBuffer == nullptr) return false;
  if (buffer != nullptr) {
    // Copies the whole old capacity, so the result does not depend on length being up to date.
    std::memcpy(newBuffer, buffer, capacity);
    delete[] buffer;
  }
  buffer = newBuffer;
  capacity = minimumCapacity;
  return true;
}

void VCMEncodedFrame::FreeBuffer() {
  delete[] buffer;
  buffer = nullptr;
  capacity = 0;
  length = 0;
}

void VCMEncodedFrame::CopyCodecType(int32_t rtpCodec) {
  codecSpecificInfo_.codecType = VCMCodecTypeFromRtpCodec(rtpCodec);
}
