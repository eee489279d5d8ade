#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/media/jitter_buffer/vcm_encoded_frame.h"
#include "core/media/jitter_buffer/vcm_frame_packets.h"
#include "core/media/jitter_buffer/vcm_packet.h"

enum VCMFrameBufferState : int32_t {
  kStateEmpty = 0,
  kStateIncomplete = 1,
  kStateComplete = 2,
  kStateDecodable = 3,
};

// Results of inserting a packet into a frame or the jitter buffer.
enum VCMInsertResult : int32_t {
  kOutOfBoundsPacket = -7,
  kOldPacket = -5,
  kFlushIndicator = -3,
  kSizeError = -1,
  kNoError = 0,
  kIncomplete = 1,
  kCompleteSession = 3,
  kDecodableSession = 4,
  kDuplicatePacket = 5,
};

// One frame of the jitter buffer's pool: the packets of one RTP timestamp and the
// Annex B byte stream they make. The buffer keeps its capacity across resets.
class VCMFrameBuffer : public VCMEncodedFrame {
 public:
  // A frame never grows its buffer beyond this.
  static constexpr size_t kMaxFrameBytes = 4000000;
  static constexpr size_t kCapacityStep = 30000;
  // What a held packet costs beyond its bytes in the buffer: its node in the packet list.
  static constexpr size_t kPacketRecordBytes = sizeof(VCMPacket) + 2 * sizeof(void*);

  VCMFrameBuffer();
  virtual ~VCMFrameBuffer();
  virtual void Reset();

  VCMInsertResult InsertPacket(const VCMPacket& packet, int64_t timeInMs, VCMDecodeErrorMode mode,
                               const FrameInsertContext& context);
  // The capacity the buffer would have after inserting the packet (its capacity when no growth).
  size_t CapacityAfterInsert(const VCMPacket& packet) const;
  void PrepareForHandOff(bool continuous);
  // Gives the buffer's memory back; only for a frame that is not in use.
  void ReleaseBuffer();
  // The memory the frame holds: its buffer and the records of its packets.
  size_t HeldBytes() const { return capacity + static_cast<size_t>(NumPackets()) * kPacketRecordBytes; }
  // Every later change of HeldBytes is added to this total (the pool's).
  void SetHeldBytesTotal(size_t* total) { heldBytesTotal_ = total; }

  VCMFrameBufferState GetState() const { return state_; }
  VCMFrameBufferState GetState(uint32_t* timestampOut) const;
  void SetState(VCMFrameBufferState state);
  int NumPackets() const { return packets_.NumPackets(); }
  bool HaveFirstPacket() const { return packets_.HaveFirstPacket(); }
  bool HaveLastPacket() const { return packets_.HaveLastPacket(); }
  bool IsSessionComplete() const { return packets_.complete(); }
  int32_t FrameType() const { return packets_.FrameType(); }
  int LowSequenceNumber() const { return packets_.LowSequenceNumber(); }
  int HighSequenceNumber() const { return packets_.HighSequenceNumber(); }
  std::vector<H264NaluRecord> NaluInfos() const { return packets_.NaluInfos(); }
  int PictureId() const { return -1; }
  int TemporalId() const { return 255; }
  bool LayerSync() const { return false; }
  int Tl0PicId() const { return -1; }
  bool NonReference() const { return false; }
  size_t TotalPacketBytes() const { return packets_.TotalSize(); }

  void IncrementNackCount() { ++nackCount_; }
  int16_t GetNackCount() const { return nackCount_; }
  int64_t LatestPacketTimeMs() const { return latestPacketTimeMs_; }

 private:
  static size_t BufferPaddingBytes(VCMCodecType codec) { return codec == kVCMCodecH264 ? 8 : 0; }
  VCMInsertResult AddPacket(const VCMPacket& packet, int64_t timeInMs, VCMDecodeErrorMode mode,
                            const FrameInsertContext& context);
  void UpdateHeldBytes();

  VCMFrameBufferState state_ = kStateEmpty;
  VCMFramePackets packets_;
  int16_t nackCount_ = 0;
  int64_t latestPacketTimeMs_ = -1;
  size_t* heldBytesTotal_ = nullptr;
  size_t heldBytes_ = 0;
};
