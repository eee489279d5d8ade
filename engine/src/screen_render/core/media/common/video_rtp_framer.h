#pragma once
// The one walk of an RTP payload into the frame buffer, shared by the H.264 and H.265
// framers; what differs between the codecs is in `VideoFramerCodec`.
#include <cstdint>

#include "core/media/common/dsp_video_framing_h264.h"

struct VideoUnframingHandle;

// What a codec's next-unit step yields.
enum NalUnitKind : int {
  kNoUnit = 0,
  kSingleNal = 1,
  kAggregatedNal = 2,
  kFuStart = 3,
  kFuMiddle = 4,
  kFuEnd = 5,
  kUnsupported = 255,
};

struct VideoFramerCodec {
  // Bytes of the payload header in front of an aggregation packet's first size field.
  uint32_t payloadHeaderSize;
  // NAL type of the payload header's first byte.
  int (*payloadType)(uint8_t firstByte);
  // Null when every payload is walked; else false refuses the packet (kH264PacketTooShort).
  bool (*accept)(const uint8_t* payload, uint32_t size);
  int (*next)(uint8_t* payload, uint32_t size, uint32_t* offset, int* type, H264NalUnit* unit);
  bool (*onlyParameterSets)(const uint8_t* buffer, uint32_t n);
};

// Results as h264RtpToFrame's.
int videoRtpToFrame(H264FramingContext* ctx, uint8_t* packet, uint32_t length, VideoUnframingHandle* handle,
                    const VideoFramerCodec& codec);
