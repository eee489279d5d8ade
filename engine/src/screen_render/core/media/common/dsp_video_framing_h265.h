#pragma once
// The H.265 framer of TCP-carried video: the same frame buffer and rules as the H.264
// one, with the packets read by the RTP stack's H.265 depacketiser.
#include <cstdint>

#include "core/media/common/dsp_video_framing_h264.h"

class RtpDepacketizer;
struct VideoUnframingHandle;

struct H265FramingContext {
  H264FramingContext base;  // first, so the handle's operations take either
  RtpDepacketizer* depacketizer;
};

void h265FramingInit(H264FramingContext* ctx, uint8_t* buffer, uint32_t capacity);
void h265FramingRelease(H264FramingContext* ctx);
// Results as h264RtpToFrame's; a payload the depacketiser refuses gives kH264PacketTooShort.
int h265RtpToFrame(H264FramingContext* ctx, uint8_t* packet, uint32_t length, VideoUnframingHandle* handle);
// Whether every NAL unit behind a start code in the first n bytes is a VPS, SPS or PPS.
bool h265HasOnlyParameterSets(const uint8_t* buffer, uint32_t n);
