#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

#include "core/media/jitter_buffer/vcm_packet.h"

// How frames with missing packets are treated; only 0 is ever selected.
enum VCMDecodeErrorMode : uint32_t {
  kNoErrors = 0,
  kSelectiveErrors = 1,
  kWithErrors = 2,
};

struct FrameInsertContext {
  int64_t rttMs = 0;
  float averagePacketsPerFrame = 0;
};

// The packets of one frame in sequence-number order and the rules that copy them
// into one contiguous byte stream with start codes.
class VCMFramePackets {
 public:
  // Returned by InsertPacket besides the bytes written.
  static constexpr int kSizeError = -1;
  static constexpr int kDuplicate = -2;
  static constexpr int kOutOfBounds = -3;
  static constexpr size_t kMaxPacketsInFrame = 1400;

  void Reset();
  // Bytes written into the frame buffer (0 for an empty packet), or a negative code.
  int InsertPacket(const VCMPacket& packet, uint8_t* frameBuffer, VCMDecodeErrorMode mode,
                   const FrameInsertContext& context);
  // Moves every packet pointer after the frame buffer moved.
  void RebaseDataPointers(const uint8_t* oldBase, const uint8_t* newBase);
  // Removes NAL units whose beginning is missing from the frame buffer; the bytes removed.
  size_t TrimUndecodable(uint8_t* frameBuffer);

  bool complete() const { return complete_; }
  bool decodable() const { return decodable_; }
  int32_t FrameType() const { return frameType_; }
  int NumPackets() const { return static_cast<int>(packets_.size()); }
  bool HaveFirstPacket() const { return !packets_.empty() && firstPacketSeqNum_ != -1; }
  bool HaveLastPacket() const { return !packets_.empty() && lastPacketSeqNum_ != -1; }
  int LowSequenceNumber() const;
  int HighSequenceNumber() const;
  size_t TotalSize() const;
  std::vector<H264NaluRecord> NaluInfos() const;
  const std::list<VCMPacket>& packets() const { return packets_; }

  // The bytes a packet occupies once written: aggregation packets become their units.
  static size_t BytesInFrame(const VCMPacket& packet);

 private:
  using PacketIterator = std::list<VCMPacket>::iterator;

  void NoteEmptyPacket(const VCMPacket& packet);
  size_t CopyIntoFrame(uint8_t* frameBuffer, PacketIterator packetIt);
  void ShiftFollowingPackets(uint8_t* frameBuffer, PacketIterator it, size_t followingOffset,
                             ptrdiff_t delta);
  size_t OffsetOf(PacketIterator it) const;
  void UpdateCompleteSession();
  void UpdateDecodableSession(const FrameInsertContext& context);
  PacketIterator FindNaluEnd(PacketIterator it);
  size_t ErasePacketData(uint8_t* frameBuffer, PacketIterator first, PacketIterator last);

  bool complete_ = false;
  bool decodable_ = false;
  int32_t frameType_ = kVideoFrameDelta;
  std::list<VCMPacket> packets_;
  int emptySeqNumLow_ = -1;
  int emptySeqNumHigh_ = -1;
  int firstPacketSeqNum_ = -1;
  int lastPacketSeqNum_ = -1;
};
