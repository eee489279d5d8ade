/*
 * Supplies the H.264 rules that the shared videoRtpToFrame works by: reading the payload type,
 * stepping through a payload's NAL units and recognising parameter sets. h264NextNalUnit keeps its
 * place in the caller's offset, so repeated calls go through an aggregation packet unit by unit
 * and end with kNoUnit.
 */
#include "core/media/common/dsp_video_framing_h264.h"

#include <cstdlib>
#include <cstring>

#include "core/media/base/annexb_start_code.h"
#include "core/media/base/size_prefixed_units.h"
#include "core/media/common/video_rtp_framer.h"

namespace {

int h264PayloadType(uint8_t firstByte) { return firstByte & 0x1F; }

const VideoFramerCodec kH264Codec{1, &h264PayloadType, nullptr, &h264NextNalUnit, &h264HasOnlyParameterSets};

}  // namespace

void h264FramingInit(H264FramingContext* ctx, uint8_t* buffer, uint32_t capacity) {
  std::memset(ctx, 0, sizeof(*ctx));
  ctx->firstPacket = 1;
  ctx->buffer = buffer;
  ctx->capacity = capacity;
  // Leaves the first 4 bytes, where startCodeSlot points after the memset, for the first unit's
  // start code.
  ctx->writePos = 4;
}

int h264NextNalUnit(uint8_t* payload, uint32_t size, uint32_t* offset, int* type, H264NalUnit* unit) {
  if (*offset >= size) return kNoUnit;
  switch (*type) {
    case 24: {  // STAP-A: 16-bit size, then the unit
      size_t at = *offset;
      size_t start = 0;
      size_t len = 0;
      // A size that runs past the payload ends the walk: the offset moves to the end and the rest
      // is dropped.
      if (!NextSizePrefixedUnit(payload, size, &at, &start, &len)) break;
      unit->data = payload + start;
      unit->length = static_cast<uint32_t>(len);
      *offset = static_cast<uint32_t>(at);
      return kAggregatedNal;
    }
    case 28: {  // FU-A
      // Indicator and FU header are both needed; a shorter fragment carries nothing.
      if (size < 2) break;
      *offset = size;
      if (payload[1] & 0x80) {
        // Joins the indicator's top three bits with the FU header's type: 7C 85 becomes 65, and
        // the unit begins at that byte.
        payload[1] = static_cast<uint8_t>((payload[0] & 0xE0) | (payload[1] & 0x1F));
        unit->data = payload + 1;
        unit->length = size - 1;
        return kFuStart;
      }
      unit->data = payload + 2;
      unit->length = size - 2;
      return (payload[1] & 0x40) ? kFuEnd : kFuMiddle;
    }
    // STAP-B, MTAP16, MTAP24 and FU-B are consumed whole and reported, not unpacked.
    case 25:
    case 26:
    case 27:
    case 29:
      *offset = size;
      return kUnsupported;
    default:
      unit->data = payload;
      unit->length = size;
      *offset = size;
      return kSingleNal;
  }
  *offset = size;
  return kNoUnit;
}

bool h264HasOnlyParameterSets(const uint8_t* buffer, uint32_t n) {
  return EveryAnnexBUnit(buffer, n, [](uint8_t header) {
    const int type = header & 0x1F;
    return type == 7 || type == 8;
  });
}

int h264RtpToFrame(H264FramingContext* ctx, uint8_t* packet, uint32_t length, VideoUnframingHandle* handle) {
  return videoRtpToFrame(ctx, packet, length, handle, kH264Codec);
}
