#pragma once
// The record that travels with each depacketised video payload.
#include <cstdint>

#include "core/media/rtp/rtp_header_info.h"
#include "core/media/rtp/rtp_video_header_info.h"

struct RtpPacketHeaderInfo {
  RtpHeaderInfo header;
  VideoFrameType frame_type = kEmptyFrame;
  // All zero but the codec when the packet has no payload data.
  RtpVideoHeaderInfo video;
  // NTP milliseconds on the receiver's clock, -1 when unknown.
  int64_t ntp_time_ms = -1;
};
