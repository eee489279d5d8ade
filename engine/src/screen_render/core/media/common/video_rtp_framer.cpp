/*
 * Turns one RTP packet's payload into NAL units and adds them to the access unit being built. The
 * codec table supplies the parsing, while this walk decides when a unit is opened, extended,
 * closed or thrown away. Errors reset the partial access unit, except for a packet whose RTP
 * header is refused.
 */
#include "core/media/common/video_rtp_framer.h"

#include "core/media/common/video_framing_buffer.h"
#include "core/media/common/video_unframing.h"

int videoRtpToFrame(H264FramingContext* ctx, uint8_t* packet, uint32_t length, VideoUnframingHandle* handle,
                    const VideoFramerCodec& codec) {
  using namespace video_framing;
  uint32_t header = 0;
  if (const int r = beginPacket(ctx, packet, length, handle, &header)) return r;

  uint8_t* payload = packet + header;
  const uint32_t size = length - header;
  if (codec.accept != nullptr && !codec.accept(payload, size)) {
    reset(ctx);
    return kH264PacketTooShort;
  }
  int type = codec.payloadType(payload[0]);
  uint32_t offset = codec.payloadHeaderSize;
  for (bool more = true; more;) {
    H264NalUnit unit{nullptr, 0};
    const int kind = codec.next(payload, size, &offset, &type, &unit);
    // This leaves only the loop: finishPacket() still runs, so a marker bit on such a packet can
    // complete the units collected before it.
    if (kind == kNoUnit || kind == kUnsupported) break;
    if (unit.length > ctx->capacity) {
      reset(ctx);
      return kH264NalTooLarge;
    }
    more = false;
    switch (kind) {
      case kFuMiddle:
      case kFuEnd:
        if (!nalOpen(ctx)) {
          // Its start fragment was lost.
          if (ctx->writePos == 4) reset(ctx);
          break;
        }
        if (!append(ctx, handle, unit.data, unit.length)) {
          reset(ctx);
          return kH264GrowthFailed;
        }
        if (kind == kFuEnd) closeNal(ctx);
        break;
      case kFuStart:
        // A unit still open here never got its end fragment, so its bytes are overwritten by the
        // new one.
        discardOpenNal(ctx);
        if (!append(ctx, handle, unit.data, unit.length)) {
          reset(ctx);
          return kH264GrowthFailed;
        }
        break;
      default:  // single or aggregated unit
        discardOpenNal(ctx);
        if (unit.length == 0) {
          more = kind == kAggregatedNal;
          break;
        }
        if (!append(ctx, handle, unit.data, unit.length)) {
          reset(ctx);
          return kH264GrowthFailed;
        }
        closeNal(ctx);
        // Only an aggregation packet goes round again. Units of 10 and 20 bytes in an empty buffer
        // end with the slot at 38: 4 + 10 + 4 + 20.
        more = kind == kAggregatedNal;
        break;
    }
  }

  return finishPacket(ctx, packet, handle, codec.onlyParameterSets);
}
