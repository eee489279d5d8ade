/*
 * Wraps the H.264 and H.265 framers behind one handle that owns the framing context and the frame
 * buffer. Init picks the framer by kind, each call to VideoRtp2Frame() feeds it one packet, and
 * Destroy frees everything.
 */
#include "core/media/common/video_unframing.h"

#include <cstdio>
#include <cstdlib>

#include "core/media/common/dsp_video_framing_h264.h"
#include "core/media/common/dsp_video_framing_h265.h"

int VideoUnframingInit(VideoUnframingHandle** handle, int kind) {
  if (handle == nullptr) return 0;
  *handle = nullptr;
  if (kind != kVideoUnframingH264 && kind != kVideoUnframingH265) return 0;
  auto* h = static_cast<VideoUnframingHandle*>(std::calloc(1, sizeof(VideoUnframingHandle)));
  if (h == nullptr) {
    std::printf("VideoUnframingInit : malloc handle error \n");
    return 0;
  }
  h->kind = kind;
  h->initialCapacity = kVideoUnframingInitialCapacity;
  h->frameBuffer = static_cast<uint8_t*>(std::malloc(h->initialCapacity));
  if (h->frameBuffer == nullptr) {
    std::printf("VideoUnframingInit : malloc buf error \n");
    std::free(h);
    return 0;
  }
  h->ctx = static_cast<H264FramingContext*>(std::calloc(1, sizeof(H264FramingContext)));
  if (h->ctx == nullptr) {
    std::printf("VideoUnframingInit : malloc buf error \n");
    std::free(h->frameBuffer);
    std::free(h);
    return 0;
  }
  // Both kinds share this init because both framers work on the same context type; only the packet
  // function differs.
  h->init = &h264FramingInit;
  h->packet = kind == kVideoUnframingH265 ? &h265RtpToFrame : &h264RtpToFrame;
  h->init(h->ctx, h->frameBuffer, h->initialCapacity);
  *handle = h;
  return 1;
}

int VideoRtp2Frame(VideoUnframingHandle* handle, uint8_t* packet, uint32_t length, VideoFrameRecord* frame) {
  if (handle == nullptr || packet == nullptr) return 0;
  const int r = handle->packet(handle->ctx, packet, length, handle);
  if (r == kH264FrameComplete) {
    if (frame != nullptr) {
      // The frame is lent, not copied: the next packet may overwrite the buffer or replace it on
      // growth, so the caller must use or copy the data first.
      frame->data = handle->frameBuffer;
      frame->length = handle->frameLength;
      frame->timestamp = handle->frameTimestamp;
    }
    return 1;
  }
  // The handle stays usable after -1, and the next packet can be fed as usual. 0 means that no
  // frame is complete yet.
  if (r == kH264PacketTooShort || r == kH264GrowthFailed || r == kH264NalTooLarge) return -1;
  return 0;
}

void VideoUnframingDestroy(VideoUnframingHandle** handle) {
  // Destroy clears the caller's pointer at the end, so a second call with the same variable stops
  // here.
  if (handle == nullptr || *handle == nullptr) return;
  VideoUnframingHandle* h = *handle;
  std::free(h->ctx);
  // The context's buffer is the handle's frame buffer (kept in step on growth).
  std::free(h->frameBuffer);
  std::free(h);
  *handle = nullptr;
}
