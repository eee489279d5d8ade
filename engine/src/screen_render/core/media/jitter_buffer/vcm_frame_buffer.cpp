/*
 * Collects the packets of one frame into a single growing buffer and tracks how far the frame has
 * come. InsertPacket makes room, lets the packet list place the bytes, and derives the state from
 * that list; PrepareForHandOff then trims what cannot be decoded and fills in the image fields.
 * Changes in buffer size or packet count are carried into the shared byte total by
 * UpdateHeldBytes.
 */
#include "core/media/jitter_buffer/vcm_frame_buffer.h"

#include "common/logger.h"

VCMFrameBuffer::VCMFrameBuffer() = default;

VCMFrameBuffer::~VCMFrameBuffer() = default;

void VCMFrameBuffer::Reset() {
  length = 0;
  timestamp = 0;
  packets_.Reset();
  payloadType_ = 0;
  nackCount_ = 0;
  latestPacketTimeMs_ = -1;
  state_ = kStateEmpty;
  VCMEncodedFrame::Reset();
  // Comes after the packets are cleared, so their records leave the total; the kept buffer still
  // counts.
  UpdateHeldBytes();
}

void VCMFrameBuffer::ReleaseBuffer() {
  FreeBuffer();
  UpdateHeldBytes();
}

void VCMFrameBuffer::UpdateHeldBytes() {
  const size_t held = HeldBytes();
  // Replaces this frame's earlier share with the new one: a total of 90000 with a share going from
  // 30000 to 60000 becomes 120000.
  if (heldBytesTotal_ != nullptr) *heldBytesTotal_ = *heldBytesTotal_ - heldBytes_ + held;
  heldBytes_ = held;
}

VCMFrameBufferState VCMFrameBuffer::GetState(uint32_t* timestampOut) const {
  *timestampOut = timestamp;
  return state_;
}

void VCMFrameBuffer::SetState(VCMFrameBufferState state) {
  if (state_ == state) return;
  state_ = state;
}

size_t VCMFrameBuffer::CapacityAfterInsert(const VCMPacket& packet) const {
  const VCMCodecType codec = state_ == kStateEmpty ? packet.codec : codec_;
  const size_t needed = length + VCMFramePackets::BytesInFrame(packet) + BufferPaddingBytes(codec);
  if (needed < capacity) return capacity;
  // The rounded-up need is added on top of the present capacity: 1208 bytes in an unallocated
  // frame give 30000, and 30001 bytes at a capacity of 30000 give 90000. A need equal to the
  // capacity grows too.
  const size_t steps = (needed + kCapacityStep - 1) / kCapacityStep;
  return capacity + steps * kCapacityStep;
}

VCMInsertResult VCMFrameBuffer::InsertPacket(const VCMPacket& packet, int64_t timeInMs,
                                             VCMDecodeErrorMode mode, const FrameInsertContext& context) {
  const VCMInsertResult result = AddPacket(packet, timeInMs, mode, context);
  // Runs for refused packets as well, since AddPacket may have grown the buffer before it found a
  // duplicate.
  UpdateHeldBytes();
  return result;
}

VCMInsertResult VCMFrameBuffer::AddPacket(const VCMPacket& packet, int64_t timeInMs, VCMDecodeErrorMode mode,
                                          const FrameInsertContext& context) {
  if (packet.dataPtr != nullptr) payloadType_ = packet.payloadType;
  if (state_ == kStateEmpty) {
    timestamp = packet.timestamp;
    captureTimeNtpMs = packet.ntpTimeMs;
    codec_ = packet.codec;
    // An empty packet sets the timestamp but leaves the state empty, so the next packet sets these
    // fields again.
    if (packet.frameType != kEmptyFrame) SetState(kStateIncomplete);
  }
  const size_t newCapacity = CapacityAfterInsert(packet);
  if (newCapacity != capacity) {
    if (newCapacity > kMaxFrameBytes) return kSizeError;
    const uint8_t* oldBuffer = buffer;
    if (!EnsureCapacity(newCapacity)) {
      LOG_E("VCMFrameBuffer of %zu bytes not allocated, frame of timestamp %u refused", newCapacity,
            timestamp);
      return kSizeError;
    }
    // Growth moved the bytes, so the stored packets must point into the new buffer before the list
    // shifts or trims anything.
    packets_.RebaseDataPointers(oldBuffer, buffer);
  }
  if (packet.width > 0 && packet.height > 0) {
    width = static_cast<uint32_t>(packet.width);
    height = static_cast<uint32_t>(packet.height);
  }
  if (packet.sizeBytes > 0) CopyCodecType(packet.videoHeader.codec);

  const int written = packets_.InsertPacket(packet, buffer, mode, context);
  if (written == VCMFramePackets::kSizeError) return kSizeError;
  if (written == VCMFramePackets::kDuplicate) return kDuplicatePacket;
  if (written == VCMFramePackets::kOutOfBounds) return kOutOfBoundsPacket;
  length += static_cast<size_t>(written);
  latestPacketTimeMs_ = timeInMs;

  // Checked before decodable, because a frame can be both and complete is the stronger result.
  if (packets_.complete()) {
    SetState(kStateComplete);
    return kCompleteSession;
  }
  if (packets_.decodable()) {
    SetState(kStateDecodable);
    return kDecodableSession;
  }
  return kIncomplete;
}

void VCMFrameBuffer::PrepareForHandOff(bool continuous) {
  const size_t removed = packets_.TrimUndecodable(buffer);
  // Bounded so that the unsigned length cannot wrap below 0.
  length -= removed < length ? removed : length;
  frameType = packets_.FrameType();
  complete = packets_.complete();
  missingFrame_ = !continuous;
}
