#pragma once
// The result of depacketising one RTP payload.
#include <cstddef>
#include <cstdint>

#include "core/media/rtp/rtp_video_header_info.h"

struct ParsedRtpPayload {
  const uint8_t* payload = nullptr;
  size_t payload_length = 0;
  VideoFrameType frame_type = kEmptyFrame;
  RtpVideoHeaderInfo video_header;
};
