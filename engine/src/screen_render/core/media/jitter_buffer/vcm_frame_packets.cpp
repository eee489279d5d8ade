/*
 * Keeps a frame's packets sorted by sequence number, with their payloads lying back to back in the
 * same order in a buffer the caller owns. InsertPacket finds the place, copies the payload there
 * with start codes where asked, moves later bytes along and judges the frame again. Each stored
 * packet's sizeBytes is its exact share of the buffer, so offsets are plain sums of sizes. The
 * caller must provide the room BytesInFrame asks for, and call RebaseDataPointers after moving the
 * buffer. TrimUndecodable runs before hand-off and cuts out units broken by loss.
 */
#include "core/media/jitter_buffer/vcm_frame_packets.h"

#include <cstring>
#include <iterator>

#include "core/media/base/size_prefixed_units.h"
#include "core/media/jitter_buffer/timestamp_compare.h"

namespace {

const uint8_t kStartCode[4] = {0, 0, 0, 1};

// H.265 aggregation packets carry the same packetization mark as H.264 ones, so one test serves
// both.
bool IsAggregation(const VCMPacket& packet) {
  return (packet.videoHeader.codec == kRtpVideoH264 || packet.videoHeader.codec == kRtpVideoH265) &&
         packet.videoHeader.codec_header.packetization_type == kH264StapA;
}

size_t AggregationHeaderSize(const VCMPacket& packet) {
  // The NAL unit header in front of the aggregated units is two bytes long in H.265 and one in
  // H.264.
  return packet.videoHeader.codec == kRtpVideoH265 ? 2 : 1;
}

// Walks the units of an aggregation packet; a unit that would run past the payload ends
// the walk, so a malformed length can never read outside it.
template <typename Visit>
void ForEachAggregatedUnit(const VCMPacket& packet, Visit visit) {
  size_t pos = AggregationHeaderSize(packet);
  size_t unit = 0;
  size_t length = 0;
  while (NextSizePrefixedUnit(packet.dataPtr, packet.sizeBytes, &pos, &unit, &length)) {
    visit(packet.dataPtr + unit, length);
  }
}

// Returns the bytes written, start code included; the destination must already have room for them.
size_t WritePayload(const uint8_t* source, size_t length, bool startCode, uint8_t* destination) {
  size_t written = 0;
  if (startCode) {
    std::memcpy(destination, kStartCode, sizeof(kStartCode));
    written = sizeof(kStartCode);
  }
  if (length > 0) std::memcpy(destination + written, source, length);
  return written + length;
}

bool InSequence(const VCMPacket& packet, const VCMPacket& previous) {
  // A packet compared with itself is in sequence too.
  return &packet == &previous || static_cast<uint16_t>(previous.seqNum + 1) == packet.seqNum;
}

}  // namespace

void VCMFramePackets::Reset() {
  complete_ = false;
  decodable_ = false;
  frameType_ = kVideoFrameDelta;
  packets_.clear();
  emptySeqNumLow_ = -1;
  emptySeqNumHigh_ = -1;
  firstPacketSeqNum_ = -1;
  lastPacketSeqNum_ = -1;
}

// Must count exactly what CopyIntoFrame writes, as it sizes both the buffer and the gap opened in
// it. Aggregated units of 10 and 20 bytes with start codes need 14 + 24 = 38; the aggregation
// header and size fields are not copied.
size_t VCMFramePackets::BytesInFrame(const VCMPacket& packet) {
  if (packet.dataPtr == nullptr) return 0;
  if (IsAggregation(packet)) {
    size_t required = 0;
    ForEachAggregatedUnit(packet, [&](const uint8_t*, size_t length) {
      required += length + (packet.insertStartCode ? sizeof(kStartCode) : 0);
    });
    return required;
  }
  return packet.sizeBytes + (packet.insertStartCode ? sizeof(kStartCode) : 0);
}

size_t VCMFramePackets::TotalSize() const {
  size_t total = 0;
  for (const VCMPacket& p : packets_) total += p.sizeBytes;
  return total;
}

// Empty packets count only while no media packet is stored; -1 means that nothing has arrived.
int VCMFramePackets::LowSequenceNumber() const {
  if (packets_.empty()) return emptySeqNumLow_;
  return packets_.front().seqNum;
}

int VCMFramePackets::HighSequenceNumber() const {
  if (packets_.empty()) return emptySeqNumHigh_;
  if (emptySeqNumHigh_ == -1) return packets_.back().seqNum;
  // An empty packet can follow the last media packet, so the newer of the two numbers is the
  // frame's end.
  return NewerSequenceNumber(packets_.back().seqNum, static_cast<uint16_t>(emptySeqNumHigh_));
}

std::vector<H264NaluRecord> VCMFramePackets::NaluInfos() const {
  std::vector<H264NaluRecord> infos;
  if (packets_.empty() || packets_.front().videoHeader.codec != kRtpVideoH264) return infos;
  for (const VCMPacket& p : packets_) {
    const RtpVideoHeaderH264& h = p.videoHeader.codec_header;
    // The count comes from the packet header and is capped at the size of the array, so the copy
    // stays inside it.
    const size_t count = h.nalus_length < kMaxNalusPerPacket ? h.nalus_length : kMaxNalusPerPacket;
    infos.insert(infos.end(), h.nalus, h.nalus + count);
  }
  return infos;
}

// Empty packets are not stored; only the range of their sequence numbers is kept, compared with
// wraps in mind.
void VCMFramePackets::NoteEmptyPacket(const VCMPacket& packet) {
  if (emptySeqNumHigh_ == -1) {
    emptySeqNumHigh_ = packet.seqNum;
  } else {
    emptySeqNumHigh_ = NewerSequenceNumber(packet.seqNum, static_cast<uint16_t>(emptySeqNumHigh_));
  }
  if (emptySeqNumLow_ == -1 || IsNewerSequenceNumber(static_cast<uint16_t>(emptySeqNumLow_), packet.seqNum)) {
    emptySeqNumLow_ = packet.seqNum;
  }
}

int VCMFramePackets::InsertPacket(const VCMPacket& packet, uint8_t* frameBuffer, VCMDecodeErrorMode mode,
                                  const FrameInsertContext& context) {
  if (packet.frameType == kEmptyFrame) {
    NoteEmptyPacket(packet);
    return 0;
  }
  // Bounds the list, and with it the linear walks over it, before anything is changed.
  if (packets_.size() >= kMaxPacketsInFrame) return kSizeError;

  // Walk back from the newest packet to the first one the new packet is not older than.
  auto rit = packets_.rbegin();
  for (; rit != packets_.rend(); ++rit) {
    if (rit->seqNum == packet.seqNum || IsNewerSequenceNumber(packet.seqNum, rit->seqNum)) break;
  }
  // A stored packet without bytes does not count as a duplicate, so one with data can still follow
  // under the same number.
  if (rit != packets_.rend() && rit->seqNum == packet.seqNum && rit->sizeBytes > 0) return kDuplicate;

  if (packet.codec == kVCMCodecH264 || packet.codec == kVCMCodecH265) {
    frameType_ = packet.frameType;
    // Several packets may carry the first or marker flag here, so the oldest first packet and the
    // newest marker are kept, whatever order they arrive in.
    if (packet.isFirstPacket &&
        (firstPacketSeqNum_ == -1 ||
         IsNewerSequenceNumber(static_cast<uint16_t>(firstPacketSeqNum_), packet.seqNum))) {
      firstPacketSeqNum_ = packet.seqNum;
    }
    if (packet.markerBit &&
        (lastPacketSeqNum_ == -1 ||
         IsNewerSequenceNumber(packet.seqNum, static_cast<uint16_t>(lastPacketSeqNum_)))) {
      lastPacketSeqNum_ = packet.seqNum;
    }
  } else {
    // For other codecs the first flagged packet and the first marker fix the frame's limits, and
    // packets beyond them are refused.
    if (packet.isFirstPacket && firstPacketSeqNum_ == -1) {
      frameType_ = packet.frameType;
      firstPacketSeqNum_ = packet.seqNum;
    } else if (firstPacketSeqNum_ != -1 &&
               IsNewerSequenceNumber(static_cast<uint16_t>(firstPacketSeqNum_), packet.seqNum)) {
      return kOutOfBounds;
    } else if (frameType_ == kEmptyFrame && packet.frameType != kEmptyFrame) {
      frameType_ = packet.frameType;
    }
    if (packet.markerBit && lastPacketSeqNum_ == -1) {
      lastPacketSeqNum_ = packet.seqNum;
    } else if (lastPacketSeqNum_ != -1 &&
               IsNewerSequenceNumber(packet.seqNum, static_cast<uint16_t>(lastPacketSeqNum_))) {
      return kOutOfBounds;
    }
  }

  // rit.base() is the element after rit, i.e. the new packet's place.
  PacketIterator it = packets_.insert(rit.base(), packet);
  const size_t written = CopyIntoFrame(frameBuffer, it);
  UpdateCompleteSession();
  if (mode == kWithErrors) {
    decodable_ = true;
  } else if (mode == kSelectiveErrors) {
    UpdateDecodableSession(context);
  }
  return static_cast<int>(written);
}

// Valid only while the payloads are packed in list order without gaps.
size_t VCMFramePackets::OffsetOf(PacketIterator it) const {
  size_t offset = 0;
  for (auto p = packets_.begin(); p != it; ++p) offset += p->sizeBytes;
  return offset;
}

// With packets 10 (100 bytes) and 12 (50 bytes) stored, packet 11 with 96 bytes and a start code
// goes to offset 100, and the bytes of packet 12 move from 100 to 200. Afterwards the stored
// packet points into the frame buffer and its size includes the start codes.
size_t VCMFramePackets::CopyIntoFrame(uint8_t* frameBuffer, PacketIterator packetIt) {
  VCMPacket& packet = *packetIt;
  // A packet without data stays in the list with size 0, so it still closes the gap in the
  // sequence numbers.
  if (packet.dataPtr == nullptr) {
    packet.sizeBytes = 0;
    return 0;
  }
  const VCMPacket source = packet;
  const size_t offset = OffsetOf(packetIt);
  uint8_t* destination = frameBuffer + offset;
  const size_t required = BytesInFrame(source);
  // The later packets move forward once, by this packet's final size.
  ShiftFollowingPackets(frameBuffer, packetIt, offset, static_cast<ptrdiff_t>(required));
  if (IsAggregation(source)) {
    size_t written = 0;
    ForEachAggregatedUnit(source, [&](const uint8_t* unit, size_t length) {
      written += WritePayload(unit, length, source.insertStartCode, destination + written);
    });
  } else {
    WritePayload(source.dataPtr, source.sizeBytes, source.insertStartCode, destination);
  }
  packet.dataPtr = destination;
  packet.sizeBytes = required;
  return required;
}

// followingOffset is where the bytes after `it` lie now, and a negative delta closes a gap.
// Pointers and bytes must move by the same amount.
void VCMFramePackets::ShiftFollowingPackets(uint8_t* frameBuffer, PacketIterator it, size_t followingOffset,
                                            ptrdiff_t delta) {
  size_t total = 0;
  for (auto p = std::next(it); p != packets_.end(); ++p) {
    total += p->sizeBytes;
    if (p->dataPtr != nullptr) p->dataPtr += delta;
  }
  if (total == 0 || delta == 0) return;
  uint8_t* start = frameBuffer + followingOffset;
  // The old and new ranges can overlap, which memcpy does not allow.
  std::memmove(start + delta, start, total);
}

void VCMFramePackets::RebaseDataPointers(const uint8_t* oldBase, const uint8_t* newBase) {
  for (VCMPacket& p : packets_) {
    // Keeps each packet's offset and changes only the base.
    if (p.dataPtr != nullptr) p.dataPtr = newBase + (p.dataPtr - oldBase);
  }
}

void VCMFramePackets::UpdateCompleteSession() {
  // Until both ends are known the frame cannot be judged, and complete_ stays as it was.
  if (packets_.empty() || firstPacketSeqNum_ == -1 || lastPacketSeqNum_ == -1) return;
  bool complete = true;
  auto previous = packets_.begin();
  // Each packet must follow its predecessor by one, across the wrap too: 65535, 0, 1 passes, while
  // 10, 12 fails until 11 arrives. The first round compares the first packet with itself.
  for (auto it = packets_.begin(); it != packets_.end(); previous = it, ++it) {
    if (!InSequence(*it, *previous)) {
      complete = false;
      break;
    }
  }
  complete_ = complete;
}

void VCMFramePackets::UpdateDecodableSession(const FrameInsertContext& context) {
  // Only the selective error mode, which nothing selects, judges an incomplete frame.
  if (complete_ || decodable_) return;
  if (context.rttMs < 100 || frameType_ == kVideoFrameKey || !HaveFirstPacket()) return;
  const float count = static_cast<float>(packets_.size());
  // With an average of 10 packets, 3 to 8 held packets leave the frame undecided; 1, 2, or 9 and
  // more mark it decodable.
  if (count > 0.2f * context.averagePacketsPerFrame && count <= 0.8f * context.averagePacketsPerFrame) return;
  decodable_ = true;
}

// Returns the last stored packet of the unit that `it` belongs to. If the end was lost, that is
// the packet before the next unit's start, or the last one in the list.
VCMFramePackets::PacketIterator VCMFramePackets::FindNaluEnd(PacketIterator it) {
  if (it->completeNALU == kNaluEnd || it->completeNALU == kNaluComplete) return it;
  PacketIterator last = it;
  for (auto p = std::next(it); p != packets_.end(); ++p) {
    // A complete packet with size 0 has no bytes of its own and does not end the search.
    if ((p->completeNALU == kNaluComplete && p->sizeBytes > 0) || p->completeNALU == kNaluStart) return last;
    if (p->completeNALU == kNaluEnd) return p;
    last = p;
  }
  return last;
}

// Empties the packets from first to last, both included, but leaves them in the list, so iterators
// and sequence checks keep working. Removing 100 bytes at offset 50 moves what began at 150 down
// to 50.
size_t VCMFramePackets::ErasePacketData(uint8_t* frameBuffer, PacketIterator first, PacketIterator last) {
  const size_t offset = OffsetOf(first);
  size_t removed = 0;
  for (auto p = first;; ++p) {
    removed += p->sizeBytes;
    p->sizeBytes = 0;
    p->dataPtr = nullptr;
    if (p == last) break;
  }
  if (removed > 0)
    ShiftFollowingPackets(frameBuffer, last, offset + removed, -static_cast<ptrdiff_t>(removed));
  return removed;
}

// Returns the number of bytes removed; the caller must shorten its own length by that amount.
size_t VCMFramePackets::TrimUndecodable(uint8_t* frameBuffer) {
  if (packets_.empty() || frameBuffer == nullptr) return 0;
  size_t removed = 0;
  auto previous = packets_.begin();
  auto it = std::next(previous);
  if (previous->completeNALU == kNaluIncomplete || previous->completeNALU == kNaluEnd) {
    // The frame starts inside a NAL unit whose beginning never arrived.
    previous = FindNaluEnd(packets_.begin());
    removed += ErasePacketData(frameBuffer, packets_.begin(), previous);
    it = std::next(previous);
  }
  while (it != packets_.end()) {
    const bool startsNalu = it->completeNALU == kNaluStart || it->completeNALU == kNaluComplete;
    // A packet that starts a unit is kept even after a gap. Otherwise the unit is cut from the gap
    // on: with start 10, middle 12 and end 13, packets 12 and 13 are emptied and 10 keeps its
    // bytes.
    if (!startsNalu && !InSequence(*it, *previous)) {
      const auto end = FindNaluEnd(it);
      removed += ErasePacketData(frameBuffer, it, end);
      // Continues behind the erased packets, with the last of them as the predecessor for the next
      // sequence check.
      it = end;
    }
    previous = it;
    ++it;
  }
  return removed;
}
