#pragma once
// H.265 RTP depacketiser (single NAL unit, AP, FU).
#include <memory>

#include "core/media/base/buffer_t.h"
#include "core/media/rtp/rtp_format.h"

class RtpDepacketizerH265 : public RtpDepacketizer {
 public:
  bool Parse(ParsedRtpPayload* parsed, const uint8_t* payload, size_t length) override;

 private:
  bool ParseSingleOrAp(ParsedRtpPayload* parsed, const uint8_t* payload, size_t length);
  bool ParseFu(ParsedRtpPayload* parsed, const uint8_t* payload, size_t length, size_t* offset);
  static bool CheckApLengths(const uint8_t* data, size_t length);

  // The rebuilt header and data of a first fragment; the received bytes are
  // never written.
  std::unique_ptr<BufferT<uint8_t>> first_fragment_;
};
