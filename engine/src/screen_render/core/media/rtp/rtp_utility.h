#pragma once
// RTP header parsing over one byte span, and the big-endian readers the
// RTCP parsers share.
#include <cstddef>
#include <cstdint>

#include "core/media/rtp/rtp_header_extension_table.h"
#include "core/media/rtp/rtp_header_info.h"

// The caller guarantees the bytes exist.
inline uint16_t ReadBigEndian16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t ReadBigEndian24(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}
inline int32_t ReadBigEndianSigned24(const uint8_t* p) {
  const uint32_t v = ReadBigEndian24(p);
  // Sign from bit 23.
  return (v & 0x800000u) ? static_cast<int32_t>(v | 0xFF000000u) : static_cast<int32_t>(v);
}
inline uint32_t ReadBigEndian32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

class RtpUtilityParser {
 public:
  RtpUtilityParser(const uint8_t* data, size_t length)
      : begin_(data), end_(data ? data + length : nullptr) {}

  // Fills header from an RTP packet; one-byte extensions are read only for
  // the ids the table registers (none without a table).
  bool ParseRtp(RtpHeaderInfo* header, const RtpHeaderExtensionTable* table) const;
  bool IsRtcpPacket() const;

 private:
  void ParseOneByteExtensionHeader(RtpHeaderInfo* header, const RtpHeaderExtensionTable* table,
                                   const uint8_t* data, const uint8_t* data_end) const;

  const uint8_t* begin_;
  const uint8_t* end_;
};
