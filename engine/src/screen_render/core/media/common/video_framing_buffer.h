#pragma once
// The frame buffer both framers write into: [start code][NAL]...[reserved slot][open NAL],
// so NAL data is copied once straight behind the slot its start code goes into.
#include <cstdint>

#include "core/media/common/dsp_video_framing_h264.h"

struct VideoUnframingHandle;

namespace video_framing {

uint16_t hostU16(const uint8_t* p);
uint32_t hostU32(const uint8_t* p);
// The partial access unit is dropped; SSRC, timestamp and expected sequence number stay.
void reset(H264FramingContext* ctx);
// A NAL unit is open while bytes follow its reserved start-code slot.
bool nalOpen(const H264FramingContext* ctx);
void discardOpenNal(H264FramingContext* ctx);
// Makes room for `needed` more bytes behind the write position, within the cap.
bool growFor(H264FramingContext* ctx, VideoUnframingHandle* handle, uint32_t needed);
// Appends unit bytes to the open NAL unit, keeping room for the next start-code slot.
bool append(H264FramingContext* ctx, VideoUnframingHandle* handle, const uint8_t* data, uint32_t length);
// Writes the open unit's start code and reserves the next slot.
void closeNal(H264FramingContext* ctx);
// RTP header size (1 when too short, as the framer result), growth and sequence tracking
// shared by both framers; 0 when the packet's payload may be walked.
int beginPacket(H264FramingContext* ctx, uint8_t* packet, uint32_t length, VideoUnframingHandle* handle,
                uint32_t* headerSize);
// At the marker bit, the complete NAL units form the access unit unless they are only
// parameter sets; 0 complete, 255 not yet.
int finishPacket(H264FramingContext* ctx, const uint8_t* packet, VideoUnframingHandle* handle,
                 bool (*onlyParameterSets)(const uint8_t*, uint32_t));

}  // namespace video_framing
