#pragma once
// The H.264 framer of TCP-carried video: in-order RTP packets in, complete Annex-B access
// units out (every NAL unit behind 00 00 00 01). Parameter sets are held back and go out
// in front of the next access unit.
#include <cstdint>

struct VideoUnframingHandle;

struct H264FramingContext {
  uint8_t firstPacket;  // 1 only before the first packet
  uint16_t expectedSeq;
  uint32_t startCodeSlot;  // offset of the 4 bytes reserved for the open NAL unit's start code
  uint32_t ssrc;
  uint32_t timestamp;
  uint8_t* buffer;
  uint32_t capacity;
  uint32_t writePos;
};

// Framer results.
enum H264FramingResult : int {
  kH264FrameComplete = 0,
  kH264PacketTooShort = 1,
  kH264GrowthFailed = 2,
  kH264NalTooLarge = 4,
  kH264FrameIncomplete = 255,
};

// The frame buffer never grows beyond this; a sender that never completes an access unit
// (or sends one this large) gets the collected data discarded and a key-frame request.
constexpr uint32_t kH264MaxFrameBufferSize = 16u * 1024u * 1024u;
constexpr uint32_t kH264GrowthStep = 0x20000;

void h264FramingInit(H264FramingContext* ctx, uint8_t* buffer, uint32_t capacity);
// The packet's sequence number, timestamp and SSRC are in host order. The packet is
// written to (the rebuilt NAL header of an FU-A start fragment).
int h264RtpToFrame(H264FramingContext* ctx, uint8_t* packet, uint32_t length, VideoUnframingHandle* handle);

// Whether every NAL unit behind a start code in the first n bytes is an SPS or PPS.
bool h264HasOnlyParameterSets(const uint8_t* buffer, uint32_t n);

// Next unit of an RTP payload, as a NalUnitKind (video_rtp_framer.h).
struct H264NalUnit {
  const uint8_t* data;
  uint32_t length;
};
int h264NextNalUnit(uint8_t* payload, uint32_t size, uint32_t* offset, int* type, H264NalUnit* unit);
