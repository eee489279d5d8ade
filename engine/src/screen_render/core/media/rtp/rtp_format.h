#pragma once
// Turns one RTP payload into the bytes handed to the jitter buffer.
#include <cstddef>
#include <cstdint>

#include "core/media/rtp/parsed_rtp_payload.h"
#include "core/media/rtp/rtp_video_header_info.h"

class RtpDepacketizer {
 public:
  // A new depacketiser for the codec (the caller owns it), or null for a
  // codec without one.
  static RtpDepacketizer* Create(RtpVideoCodec codec);

  virtual ~RtpDepacketizer() = default;
  // The parsed payload points into the given bytes or into the
  // depacketiser's own buffer, so it is valid while both live.
  virtual bool Parse(ParsedRtpPayload* parsed, const uint8_t* payload, size_t length) = 0;
};
