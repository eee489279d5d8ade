#pragma once
// The per-stream RTP header parser with its registered header extensions.
#include <cstddef>
#include <cstdint>

#include "core/media/rtp/rtp_header_extension_table.h"
#include "core/media/rtp/rtp_header_info.h"

class RtpHdrParser {
 public:
  // A new parser with no extensions registered; the caller owns it.
  static RtpHdrParser* Create();
  static bool IsRtcp(const uint8_t* packet, size_t length);

  virtual ~RtpHdrParser() = default;
  // Clears header, then fills it; false for a packet that is not valid RTP.
  virtual bool Parse(const uint8_t* packet, size_t length, RtpHeaderInfo* header) const = 0;
  virtual bool RegisterRtpHeaderExtension(RtpExtensionType type, uint8_t id) = 0;
  virtual bool DeregisterRtpHeaderExtension(RtpExtensionType type) = 0;
};
