#include "core/media/common/dsp_video_framing_h265.h"

#include "core/media/base/annexb_start_code.h"
#include "core/media/base/size_prefixed_units.h"
#include "core/media/common/video_rtp_framer.h"

namespace {

constexpr int kAp = 48;
constexpr int kFu = 49;
constexpr uint8_t kFuStartBit = 0x80;
constexpr uint8_t kFuEndBit = 0x40;
constexpr uint8_t kFuTypeMask = 0x3F;
// The F bit and the high bit of LayerId, kept in a rebuilt header.
constexpr uint8_t kFAndLayerIdHighBit = 0x81;
constexpr uint32_t kPayloadHeaderSize = 2;
constexpr uint32_t kFuHeaderSize = 1;

int h265PayloadType(uint8_t firstByte) { return (firstByte & 0x7E) >> 1; }

// The packets the H.265 depacketiser refuses: a fragment without its FU header, any other
// payload of 4 bytes or less, an AP whose unit sizes do not add up to it.
bool h265Accept(const uint8_t* payload, uint32_t size) {
  const int type = h265PayloadType(payload[0]);
  if (type == kFu) return size >= kPayloadHeaderSize + kFuHeaderSize;
  if (size <= 4) return false;
  return type != kAp || WalkSizePrefixedUnits(payload, size, kPayloadHeaderSize, [](size_t, size_t) {});
}

const VideoFramerCodec kH265Codec{kPayloadHeaderSize, &h265PayloadType, &h265Accept, &h265NextNalUnit,
                                  &h265HasOnlyParameterSets};

}  // namespace

int h265NextNalUnit(uint8_t* payload, uint32_t size, uint32_t* offset, int* type, H264NalUnit* unit) {
  if (*offset >= size) return kNoUnit;
  if (*type == kAp) {
    size_t at = *offset;
    size_t start = 0;
    size_t length = 0;
    if (!NextSizePrefixedUnit(payload, size, &at, &start, &length)) {
      *offset = size;
      return kNoUnit;
    }
    unit->data = payload + start;
    unit->length = static_cast<uint32_t>(length);
    *offset = static_cast<uint32_t>(at);
    return kAggregatedNal;
  }
  *offset = size;
  if (*type != kFu) {
    unit->data = payload;
    unit->length = size;
    return kSingleNal;
  }
  const uint8_t fuHeader = payload[kPayloadHeaderSize];
  const bool end = (fuHeader & kFuEndBit) != 0;
  if (fuHeader & kFuStartBit) {
    // Rebuilt header in place (type from the FU header; F bit, LayerId and TID from the
    // payload header) over the payload header's second byte and the FU header.
    payload[2] = payload[1];
    payload[1] = static_cast<uint8_t>((payload[0] & kFAndLayerIdHighBit) | ((fuHeader & kFuTypeMask) << 1));
    unit->data = payload + 1;
    unit->length = size - 1;
    // A fragment that is both first and last is a whole unit.
    return end ? kSingleNal : kFuStart;
  }
  unit->data = payload + kPayloadHeaderSize + kFuHeaderSize;
  unit->length = size - kPayloadHeaderSize - kFuHeaderSize;
  return end ? kFuEnd : kFuMiddle;
}

bool h265HasOnlyParameterSets(const uint8_t* buffer, uint32_t n) {
  return EveryAnnexBUnit(buffer, n, [](uint8_t header) {
    const int type = (header >> 1) & 0x3F;
    return type >= 32 && type <= 34;
  });
}

int h265RtpToFrame(H264FramingContext* ctx, uint8_t* packet, uint32_t length, VideoUnframingHandle* handle) {
  return videoRtpToFrame(ctx, packet, length, handle, kH265Codec);
}
