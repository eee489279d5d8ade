#pragma once
// The length of the header an RTP packet's first byte announces: the fixed 12 bytes, the
// CSRC list when counted, and with the X bit the 4-byte extension header and its words.
#include <cstddef>
#include <cstdint>

#include "core/media/base/byte_io.h"

enum class RtpCsrcs { kCounted, kIgnored };

// 0 when `length` does not hold the fixed header, the counted CSRCs or the extension
// header; the announced length may still exceed `length`, which the caller checks.
inline size_t RtpHeaderSize(const uint8_t* packet, size_t length, RtpCsrcs csrcs) {
  constexpr size_t kFixedHeaderSize = 12;
  constexpr size_t kExtensionHeaderSize = 4;
  if (length < kFixedHeaderSize) return 0;
  size_t size = kFixedHeaderSize;
  if (csrcs == RtpCsrcs::kCounted) size += 4u * (packet[0] & 0x0F);
  if (size > length) return 0;
  if (packet[0] & 0x10) {
    if (length - size < kExtensionHeaderSize) return 0;
    size += kExtensionHeaderSize + 4u * ReadBigEndian16(packet + size + 2);
  }
  return size;
}
