#pragma once
// RTP-to-frame handle of a TCP video stream (C style: plain allocation, own error prints).
#include <cstdint>

struct H264FramingContext;
struct VideoUnframingHandle;

struct VideoFrameRecord {
  uint8_t* data;
  uint32_t length;
  uint32_t timestamp;
};

using VideoFramingInitFn = void (*)(H264FramingContext*, uint8_t*, uint32_t);
using VideoFramingPacketFn = int (*)(H264FramingContext*, uint8_t*, uint32_t, VideoUnframingHandle*);

struct VideoUnframingHandle {
  int32_t kind;          // VideoUnframingKind
  uint8_t* frameBuffer;  // replaced when the framer grows it
  uint32_t initialCapacity;
  uint32_t frameLength;
  uint32_t frameTimestamp;
  H264FramingContext* ctx;
  VideoFramingInitFn init;
  VideoFramingPacketFn packet;
};

constexpr uint32_t kVideoUnframingInitialCapacity = 0x80000;

enum VideoUnframingKind : int32_t {
  kVideoUnframingH264 = 0,
  kVideoUnframingH265 = 1,
};

// 1 success, 0 failure (an unknown kind, or no memory).
int VideoUnframingInit(VideoUnframingHandle** handle, int kind);
// 1 complete access unit in *frame (valid until the next call), 0 more packets needed,
// -1 the packet cannot be used (the stream then waits for a key frame).
int VideoRtp2Frame(VideoUnframingHandle* handle, uint8_t* packet, uint32_t length, VideoFrameRecord* frame);
void VideoUnframingDestroy(VideoUnframingHandle** handle);
