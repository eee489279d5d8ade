#pragma once
#include <cstdint>
#include <map>
#include <set>

class VCMFrameBuffer;
struct VCMPacket;

// What was handed on last, and whether a packet or frame is older than that or
// continues the stream without a gap.
class VCMDecodingState {
 public:
  VCMDecodingState();

  // Largest parameter-set ids H.264 allows; records naming others are not kept.
  static constexpr int kMaxSpsId = 31;
  static constexpr int kMaxPpsId = 255;

  void Reset();
  void CopyFrom(const VCMDecodingState& state);
  // Copies what the ordering rules read, without the recorded parameter-set ids (which no
  // rule reads); for the look-ahead copies the jitter buffer makes per frame.
  void CopyOrderFrom(const VCMDecodingState& state);
  bool IsOldPacket(const VCMPacket* packet) const;
  bool IsOldFrame(const VCMFrameBuffer* frame) const;
  bool ContinuousFrame(const VCMFrameBuffer* frame) const;
  void Advance(const VCMFrameBuffer* frame);
  // Advance without recording the frame's parameter-set ids.
  void AdvanceOrder(const VCMFrameBuffer* frame);
  // True when the frame (a single empty packet, or one continuing the stream) may be dropped.
  bool SkipEmptyFrame(const VCMFrameBuffer* frame);

  uint32_t time_stamp() const { return timeStamp_; }
  uint16_t sequence_num() const { return sequenceNum_; }
  void SetSeqNum(uint16_t newSeqNum) { sequenceNum_ = newSeqNum; }
  bool in_initial_state() const { return inInitialState_; }
  bool full_sync() const { return fullSync_; }
  const std::set<int>& SpsIds() const { return receivedSps_; }
  const std::map<int, int>& PpsIds() const { return receivedPps_; }

 private:
  static constexpr int kFrameDecodedLength = 128;

  bool ContinuousPictureId(int pictureId) const;
  bool ContinuousSeqNum(uint16_t seqNum) const;
  bool ContinuousLayer(int temporalId, int tl0PicId) const;
  bool UsingPictureId(const VCMFrameBuffer* frame) const;
  void UpdateSyncState(const VCMFrameBuffer* frame);

  uint16_t sequenceNum_ = 0;
  uint32_t timeStamp_ = 0;
  int pictureId_ = -1;
  int temporalId_ = 255;
  int tl0PicId_ = -1;
  bool fullSync_ = true;
  bool inInitialState_ = true;
  bool frameDecoded_[kFrameDecodedLength] = {};
  [[maybe_unused]] uint16_t frameDecodedClearedTo_ =
      0;  // only the flexible reference mode, never selected, moves it
  std::set<int> receivedSps_;
  std::map<int, int> receivedPps_;
};
