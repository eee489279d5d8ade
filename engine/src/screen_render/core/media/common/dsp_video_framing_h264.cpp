#include "core/media/common/dsp_video_framing_h264.h"

#include <cstdlib>
#include <cstring>

#include "common/logger.h"
#include "core/media/common/video_unframing.h"

namespace {

enum NalUnitKind : int {
  kNoUnit = 0,
  kSingleNal = 1,
  kAggregatedNal = 2,
  kFuStart = 3,
  kFuMiddle = 4,
  kFuEnd = 5,
  kUnsupported = 255,
};

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

uint16_t hostU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

uint32_t hostU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

// The partial access unit is dropped; SSRC, timestamp and expected sequence number stay.
void reset(H264FramingContext* ctx) {
  ctx->firstPacket = 255;
  ctx->writePos = 4;
  ctx->startCodeSlot = 0;
}

// A NAL unit is open while bytes follow its reserved start-code slot.
bool nalOpen(const H264FramingContext* ctx) { return ctx->writePos > ctx->startCodeSlot + 4; }

void discardOpenNal(H264FramingContext* ctx) { ctx->writePos = ctx->startCodeSlot + 4; }

// Makes room for `needed` more bytes behind the write position.
bool growFor(H264FramingContext* ctx, VideoUnframingHandle* handle, uint32_t needed) {
  if (static_cast<uint64_t>(ctx->writePos) + needed < ctx->capacity) return true;
  const uint32_t inc = needed > kH264GrowthStep ? needed : kH264GrowthStep;
  const uint64_t newCapacity = static_cast<uint64_t>(ctx->capacity) + inc;
  if (newCapacity > kH264MaxFrameBufferSize) {
    LOG_W("frame buffer would grow past %u bytes (now %u, need %u more), dropping the collected data",
          kH264MaxFrameBufferSize, ctx->capacity, needed);
    return false;
  }
  auto* grown = static_cast<uint8_t*>(std::malloc(newCapacity));
  if (grown == nullptr) {
    LOG_E("pstdata resize failed now length %u ,inc_size:%d", ctx->capacity, static_cast<int>(inc));
    return false;
  }
  std::memcpy(grown, ctx->buffer, ctx->writePos);
  std::free(ctx->buffer);
  ctx->buffer = grown;
  ctx->capacity = static_cast<uint32_t>(newCapacity);
  handle->frameBuffer = grown;
  LOG_I("pstdata resize to %u,inc_size:%d", ctx->capacity, static_cast<int>(inc));
  return true;
}

// Appends unit bytes to the open NAL unit, keeping room for the next start-code slot.
bool append(H264FramingContext* ctx, VideoUnframingHandle* handle, const uint8_t* data, uint32_t length) {
  if (!growFor(ctx, handle, length + 4)) return false;
  std::memcpy(ctx->buffer + ctx->writePos, data, length);
  ctx->writePos += length;
  return true;
}

// Writes the open unit's start code and reserves the next slot.
void closeNal(H264FramingContext* ctx) {
  std::memcpy(ctx->buffer + ctx->startCodeSlot, kStartCode, sizeof(kStartCode));
  ctx->startCodeSlot = ctx->writePos;
  ctx->writePos += 4;
}

}  // namespace

void h264FramingInit(H264FramingContext* ctx, uint8_t* buffer, uint32_t capacity) {
  std::memset(ctx, 0, sizeof(*ctx));
  ctx->firstPacket = 1;
  ctx->buffer = buffer;
  ctx->capacity = capacity;
  ctx->writePos = 4;
}

int h264NextNalUnit(uint8_t* payload, uint32_t size, uint32_t* offset, int* type, H264NalUnit* unit) {
  if (*offset >= size) return kNoUnit;
  switch (*type) {
    case 24: {  // STAP-A: 16-bit size, then the unit
      const uint32_t at = *offset;
      if (size - at < 2) break;
      const uint32_t len = (static_cast<uint32_t>(payload[at]) << 8) | payload[at + 1];
      if (len > size - at - 2) break;
      unit->data = payload + at + 2;
      unit->length = len;
      *offset = at + 2 + len;
      return kAggregatedNal;
    }
    case 28: {  // FU-A
      // Indicator and FU header are both needed; a shorter fragment carries nothing.
      if (size < 2) break;
      *offset = size;
      if (payload[1] & 0x80) {
        payload[1] = static_cast<uint8_t>((payload[0] & 0xE0) | (payload[1] & 0x1F));
        unit->data = payload + 1;
        unit->length = size - 1;
        return kFuStart;
      }
      unit->data = payload + 2;
      unit->length = size - 2;
      return (payload[1] & 0x40) ? kFuEnd : kFuMiddle;
    }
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
  for (uint32_t i = 0; i + 3 < n; ++i) {
    if (buffer[i] == 0 && buffer[i + 1] == 0 && buffer[i + 2] == 1) {
      const int type = buffer[i + 3] & 0x1F;
      if (type != 7 && type != 8) return false;
    }
  }
  return true;
}

int h264RtpToFrame(H264FramingContext* ctx, uint8_t* packet, uint32_t length, VideoUnframingHandle* handle) {
  if (length <= 12) return kH264PacketTooShort;
  uint32_t header = 12;
  if (packet[0] & 0x10) {
    if (length <= 16) return kH264PacketTooShort;
    // Counted in 32 bits so a huge extension length cannot wrap to a small header.
    header = 16u + 4u * ((static_cast<uint32_t>(packet[14]) << 8) | packet[15]);
  }
  if (length <= header) return kH264PacketTooShort;

  if (!growFor(ctx, handle, length)) {
    reset(ctx);
    return kH264GrowthFailed;
  }

  const uint16_t seq = hostU16(packet + 2);
  if (ctx->firstPacket == 1) {
    ctx->firstPacket = 0;
    ctx->expectedSeq = seq;
    ctx->timestamp = hostU32(packet + 4);
    ctx->ssrc = hostU32(packet + 8);
  } else {
    if (hostU32(packet + 8) == ctx->ssrc) ctx->timestamp = hostU32(packet + 4);
    ++ctx->expectedSeq;
  }
  // A gap drops the partial access unit; this packet starts a new one.
  if (seq != ctx->expectedSeq) reset(ctx);
  ctx->expectedSeq = seq;

  uint8_t* payload = packet + header;
  const uint32_t size = length - header;
  int type = payload[0] & 0x1F;
  uint32_t offset = 1;
  for (bool more = true; more;) {
    H264NalUnit unit{nullptr, 0};
    const int kind = h264NextNalUnit(payload, size, &offset, &type, &unit);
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
        more = kind == kAggregatedNal;
        break;
    }
  }

  // Complete NAL units end at the open slot; a fragment still open (marker on an FU-A
  // start or middle) is not part of the access unit.
  const uint32_t complete = ctx->startCodeSlot;
  if (!(packet[1] & 0x80) || h264HasOnlyParameterSets(ctx->buffer, complete)) return kH264FrameIncomplete;
  handle->frameBuffer = ctx->buffer;
  handle->frameLength = complete;
  handle->frameTimestamp = ctx->timestamp;
  ctx->writePos = 4;
  ctx->startCodeSlot = 0;
  return kH264FrameComplete;
}
