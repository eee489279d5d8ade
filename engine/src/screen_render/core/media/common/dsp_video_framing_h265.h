#pragma once
// The H.265 framer of TCP-carried video: the same frame buffer and rules as the H.264
// one (the framing context and init are H.264's), with H.265 payload headers, aggregation
// (AP) and fragmentation (FU) units.
#include <cstdint>

#include "core/media/common/dsp_video_framing_h264.h"

struct VideoUnframingHandle;

// Results as h264RtpToFrame's; a payload the H.265 depacketiser would refuse gives
// kH264PacketTooShort. The packet is written to (the rebuilt header of an FU start).
int h265RtpToFrame(H264FramingContext* ctx, uint8_t* packet, uint32_t length, VideoUnframingHandle* handle);
// Whether every NAL unit behind a start code in the first n bytes is a VPS, SPS or PPS.
bool h265HasOnlyParameterSets(const uint8_t* buffer, uint32_t n);
// Next unit of an RTP payload, as a NalUnitKind (video_rtp_framer.h).
int h265NextNalUnit(uint8_t* payload, uint32_t size, uint32_t* offset, int* type, H264NalUnit* unit);
