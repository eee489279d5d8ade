#pragma once
// RTP header parsing over one byte span.
#include <cstddef>
#include <cstdint>

#include "core/media/base/byte_io.h"
#include "core/media/rtp/rtp_header_extension_table.h"
#include "core/media/rtp/rtp_header_info.h"

class RtpUtilityParser {
 public:
  RtpUtilityParser(const uint8_t* data, size_t length) : begin_(data), end_(data ? data + length : nullptr) {}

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
