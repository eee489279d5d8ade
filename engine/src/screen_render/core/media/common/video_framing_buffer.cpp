/*
 * Manages the growing buffer in which NAL units are joined into an access unit, and tracks the RTP
 * sequence around it. beginPacket() checks the header, makes room and drops the partial unit on a
 * gap; append() and closeNal() then add data; finishPacket() hands the result out at the marker
 * bit. startCodeSlot marks the end of the complete units and writePos the end of all data, and
 * writePos stays at least 4 bytes ahead of the slot.
 */
#include "core/media/common/video_framing_buffer.h"

#include <cstdlib>
#include <cstring>

#include "common/logger.h"
#include "core/media/base/rtp_header_size.h"
#include "core/media/common/video_unframing.h"

namespace video_framing {

namespace {
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
}  // namespace

uint16_t hostU16(const uint8_t* p) {
  // memcpy works at any alignment. Nothing is swapped, so the RTP fields must already be in host
  // order when a packet gets here.
  uint16_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

uint32_t hostU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

void reset(H264FramingContext* ctx) {
  ctx->firstPacket = 255;
  ctx->writePos = 4;
  ctx->startCodeSlot = 0;
}

bool nalOpen(const H264FramingContext* ctx) { return ctx->writePos > ctx->startCodeSlot + 4; }

void discardOpenNal(H264FramingContext* ctx) { ctx->writePos = ctx->startCodeSlot + 4; }

bool growFor(H264FramingContext* ctx, VideoUnframingHandle* handle, uint32_t needed) {
  // Added in 64 bits so that a large `needed` cannot wrap around and pass the check.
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
  // The handle must follow the move, since VideoUnframingDestroy() frees the buffer through it. A
  // frame pointer handed out earlier is invalid from here on.
  handle->frameBuffer = grown;
  LOG_I("pstdata resize to %u,inc_size:%d", ctx->capacity, static_cast<int>(inc));
  return true;
}

bool append(H264FramingContext* ctx, VideoUnframingHandle* handle, const uint8_t* data, uint32_t length) {
  // The 4 extra bytes cover the slot that closeNal() reserves without a check of its own.
  if (!growFor(ctx, handle, length + 4)) return false;
  std::memcpy(ctx->buffer + ctx->writePos, data, length);
  ctx->writePos += length;
  return true;
}

void closeNal(H264FramingContext* ctx) {
  std::memcpy(ctx->buffer + ctx->startCodeSlot, kStartCode, sizeof(kStartCode));
  // From an empty buffer, a 10-byte unit fills bytes 4 to 13. Closing it writes the start code at
  // 0, moves the slot to 14 and puts writePos at 18.
  ctx->startCodeSlot = ctx->writePos;
  ctx->writePos += 4;
}

int beginPacket(H264FramingContext* ctx, uint8_t* packet, uint32_t length, VideoUnframingHandle* handle,
                uint32_t* headerSize) {
  const uint32_t header = static_cast<uint32_t>(RtpHeaderSize(packet, length, RtpCsrcs::kIgnored));
  if (header == 0 || length <= header) return kH264PacketTooShort;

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
  // Resynchronises after a gap: if 101 was expected and 105 came, the next packet is compared with
  // 106. A repeated or late packet counts as a gap too.
  ctx->expectedSeq = seq;
  *headerSize = header;
  return 0;
}

int finishPacket(H264FramingContext* ctx, const uint8_t* packet, VideoUnframingHandle* handle,
                 bool (*onlyParameterSets)(const uint8_t*, uint32_t)) {
  // Complete NAL units end at the open slot; a fragment still open (marker on a start or
  // middle fragment) is not part of the access unit.
  const uint32_t complete = ctx->startCodeSlot;
  // The marker is the top bit of the second header byte. Parameter sets that arrive alone stay in
  // the buffer and so end up in front of the units that follow them.
  if (!(packet[1] & 0x80) || onlyParameterSets(ctx->buffer, complete)) return kH264FrameIncomplete;
  handle->frameBuffer = ctx->buffer;
  handle->frameLength = complete;
  handle->frameTimestamp = ctx->timestamp;
  // Only the positions go back; the bytes stay in place for the caller until a later packet
  // overwrites them.
  ctx->writePos = 4;
  ctx->startCodeSlot = 0;
  return kH264FrameComplete;
}

}  // namespace video_framing
