#include "core/media/common/dsp_video_framing_h265.h"

#include "core/media/base/annexb_start_code.h"
#include "core/media/base/size_prefixed_units.h"
#include "core/media/common/video_framing_buffer.h"
#include "core/media/common/video_unframing.h"
#include "core/media/rtp/parsed_rtp_payload.h"
#include "core/media/rtp/rtp_format.h"

namespace {

constexpr uint8_t kFuEndBit = 0x40;
constexpr uint32_t kPayloadHeaderSize = 2;

H265FramingContext* h265(H264FramingContext* ctx) { return reinterpret_cast<H265FramingContext*>(ctx); }

}  // namespace

void h265FramingInit(H264FramingContext* ctx, uint8_t* buffer, uint32_t capacity) {
  h264FramingInit(ctx, buffer, capacity);
  h265(ctx)->depacketizer = RtpDepacketizer::Create(kRtpVideoH265);
}

void h265FramingRelease(H264FramingContext* ctx) {
  delete h265(ctx)->depacketizer;
  h265(ctx)->depacketizer = nullptr;
}

bool h265HasOnlyParameterSets(const uint8_t* buffer, uint32_t n) {
  return EveryAnnexBUnit(buffer, n, [](uint8_t header) {
    const int type = (header >> 1) & 0x3F;
    return type >= 32 && type <= 34;
  });
}

int h265RtpToFrame(H264FramingContext* ctx, uint8_t* packet, uint32_t length, VideoUnframingHandle* handle) {
  using namespace video_framing;
  uint32_t header = 0;
  if (const int r = beginPacket(ctx, packet, length, handle, &header)) return r;
  RtpDepacketizer* depacketizer = h265(ctx)->depacketizer;
  if (depacketizer == nullptr) return kH264GrowthFailed;

  uint8_t* payload = packet + header;
  const uint32_t size = length - header;
  ParsedRtpPayload parsed;
  if (!depacketizer->Parse(&parsed, payload, size)) {
    reset(ctx);
    return kH264PacketTooShort;
  }
  const auto& video = parsed.video_header;
  bool ok = true;
  switch (video.codec_header.packetization_type) {
    case kH264StapA: {  // AP: the depacketiser checked that the sizes add up
      discardOpenNal(ctx);
      size_t at = kPayloadHeaderSize;
      size_t unit = 0;
      size_t n = 0;
      while (ok && NextSizePrefixedUnit(payload, size, &at, &unit, &n)) {
        if (n > 0) {
          ok = append(ctx, handle, payload + unit, static_cast<uint32_t>(n));
          if (ok) closeNal(ctx);
        }
      }
      break;
    }
    case kH264FuA: {
      const bool end = (payload[kPayloadHeaderSize] & kFuEndBit) != 0;
      if (video.is_first_packet) {
        discardOpenNal(ctx);
      } else if (!nalOpen(ctx)) {
        // Its start fragment was lost.
        if (ctx->writePos == 4) reset(ctx);
        break;
      }
      ok = append(ctx, handle, parsed.payload, static_cast<uint32_t>(parsed.payload_length));
      if (ok && end) closeNal(ctx);
      break;
    }
    default:  // single NAL unit
      discardOpenNal(ctx);
      ok = append(ctx, handle, parsed.payload, static_cast<uint32_t>(parsed.payload_length));
      if (ok) closeNal(ctx);
      break;
  }
  if (!ok) {
    reset(ctx);
    return kH264GrowthFailed;
  }
  return finishPacket(ctx, packet, handle, &h265HasOnlyParameterSets);
}
