/*
 * Remembers the position of the last frame handed on (sequence number, timestamp, picture and
 * layer ids) and judges packets and frames against it. IsOldPacket, IsOldFrame and ContinuousFrame
 * only read that position; Advance and AdvanceOrder move it, and SkipEmptyFrame moves part of it.
 * In the initial state nothing counts as old and only a key frame counts as continuous, so after a
 * Reset the stream has to restart at a key frame.
 */
#include "core/media/jitter_buffer/decoding_state.h"

#include <algorithm>
#include <iterator>

#include "common/logger.h"
#include "core/media/jitter_buffer/timestamp_compare.h"
#include "core/media/jitter_buffer/vcm_frame_buffer.h"
#include "core/media/jitter_buffer/vcm_packet.h"

VCMDecodingState::VCMDecodingState() = default;

void VCMDecodingState::Reset() {
  sequenceNum_ = 0;
  timeStamp_ = 0;
  pictureId_ = -1;
  temporalId_ = 255;
  tl0PicId_ = -1;
  fullSync_ = true;
  inInitialState_ = true;
  std::fill(std::begin(frameDecoded_), std::end(frameDecoded_), false);
  receivedSps_.clear();
  receivedPps_.clear();
}

void VCMDecodingState::CopyFrom(const VCMDecodingState& state) { *this = state; }

// The destination's own parameter-set ids are cleared, so a reused copy never mixes old ids with
// the new position.
void VCMDecodingState::CopyOrderFrom(const VCMDecodingState& state) {
  sequenceNum_ = state.sequenceNum_;
  timeStamp_ = state.timeStamp_;
  pictureId_ = state.pictureId_;
  temporalId_ = state.temporalId_;
  tl0PicId_ = state.tl0PicId_;
  fullSync_ = state.fullSync_;
  inInitialState_ = state.inInitialState_;
  std::copy(std::begin(state.frameDecoded_), std::end(state.frameDecoded_), std::begin(frameDecoded_));
  frameDecodedClearedTo_ = state.frameDecodedClearedTo_;
  receivedSps_.clear();
  receivedPps_.clear();
}

bool VCMDecodingState::IsOldPacket(const VCMPacket* packet) const {
  if (inInitialState_) return false;
  // The timestamp handed on last is not old, so late packets of that very frame still get through.
  if (packet->timestamp == timeStamp_) return false;
  return !IsNewerTimestamp(packet->timestamp, timeStamp_);
}

bool VCMDecodingState::IsOldFrame(const VCMFrameBuffer* frame) const {
  if (inInitialState_) return false;
  if (frame->TimeStamp() == timeStamp_) return false;
  return !IsNewerTimestamp(frame->TimeStamp(), timeStamp_);
}

// The tests run from strongest to weakest: key frame, next base-layer frame, then a frame on the
// same base layer. A stream without layer ids has -1 on both sides, passes the Tl0PicId comparison
// and is judged by picture id or sequence number.
bool VCMDecodingState::ContinuousFrame(const VCMFrameBuffer* frame) const {
  if (frame->FrameType() == kVideoFrameKey) {
    LOG_T("ContinuousFrame return TRUE");
    return true;
  }
  if (inInitialState_) {
    LOG_T("ContinuousFrame return FALLSE 1111111111111111");
    return false;
  }
  if (ContinuousLayer(frame->TemporalId(), frame->Tl0PicId())) return true;
  if (frame->Tl0PicId() != tl0PicId_) {
    LOG_I("ContinuousFrame return FALLSE 2222222222222222222222");
    return false;
  }
  // After a loss in the upper layers only a frame marked as a layer sync point may continue the
  // stream.
  if (!fullSync_ && !frame->LayerSync()) {
    LOG_I("ContinuousFrame return FALLSE 3333333333333333333333333");
    return false;
  }
  // Without picture ids the frame's lowest sequence number must directly follow the highest one
  // handed on.
  if (!UsingPictureId(frame)) {
    return ContinuousSeqNum(static_cast<uint16_t>(frame->LowSequenceNumber()));
  }
  LOG_I("ContinuousFrame  zzzzzzzzzzzzzzzzzz");
  return ContinuousPictureId(frame->PictureId());
}

// After 127 the id 0 is accepted, since 128 & 0x7F is 0; after 32767 the 15-bit mask gives 0 as
// well. After 200 an id of 0 is a gap, since 201 & 0x7FFF stays 201.
bool VCMDecodingState::ContinuousPictureId(int pictureId) const {
  int nextPictureId = pictureId_ + 1;
  if (pictureId < pictureId_) {
    // The picture id wrapped: 15 bits once it has gone above 7 bits.
    if (pictureId_ >= 0x80) return (nextPictureId & 0x7FFF) == pictureId;
    return (nextPictureId & 0x7F) == pictureId;
  }
  return nextPictureId == pictureId;
}

bool VCMDecodingState::ContinuousSeqNum(uint16_t seqNum) const {
  // The cast keeps the sum in 16 bits, so 0 follows 65535.
  return seqNum == static_cast<uint16_t>(sequenceNum_ + 1);
}

bool VCMDecodingState::ContinuousLayer(int temporalId, int tl0PicId) const {
  if (temporalId == 255 || tl0PicId == -1) return false;
  // The first base-layer frame after frames without layer ids has no predecessor to compare with
  // and is accepted.
  if (tl0PicId_ == -1 && temporalId_ == 255 && temporalId == 0) return true;
  if (temporalId != 0) return false;
  // Tl0PicId is compared in 8 bits, so 0 follows 255.
  return static_cast<uint8_t>(tl0PicId_ + 1) == static_cast<uint8_t>(tl0PicId);
}

bool VCMDecodingState::UsingPictureId(const VCMFrameBuffer* frame) const {
  return frame->PictureId() != -1 && pictureId_ != -1;
}

// Once lost, full sync comes back only with a key frame, a layer sync frame or a frame without
// layer ids.
void VCMDecodingState::UpdateSyncState(const VCMFrameBuffer* frame) {
  if (inInitialState_) return;
  if (frame->TemporalId() == 255 || frame->Tl0PicId() == -1) {
    fullSync_ = true;
  } else if (frame->FrameType() == kVideoFrameKey || frame->LayerSync()) {
    fullSync_ = true;
  } else if (fullSync_) {
    if (UsingPictureId(frame)) {
      // A step of more than one, such as from 5 to 7, means a base-layer frame in between was not
      // handed on.
      if (frame->Tl0PicId() - tl0PicId_ > 1) {
        fullSync_ = false;
      } else {
        fullSync_ = ContinuousPictureId(frame->PictureId());
      }
    } else {
      fullSync_ = ContinuousSeqNum(static_cast<uint16_t>(frame->LowSequenceNumber()));
    }
  }
}

void VCMDecodingState::Advance(const VCMFrameBuffer* frame) {
  AdvanceOrder(frame);
  for (const H264NaluRecord& nalu : frame->NaluInfos()) {
    // The range checks bound the two collections to 32 and 256 entries, whatever ids the stream
    // carries.
    const bool spsInRange = nalu.sps_id >= 0 && nalu.sps_id <= kMaxSpsId;
    if (nalu.type == 8 && nalu.pps_id >= 0 && nalu.pps_id <= kMaxPpsId && spsInRange) {
      receivedPps_[nalu.pps_id] = nalu.sps_id;
    } else if (nalu.type == 7 && spsInRange) {
      receivedSps_.insert(nalu.sps_id);
    }
  }
}

void VCMDecodingState::AdvanceOrder(const VCMFrameBuffer* frame) {
  // Has to run before the fields below are overwritten, because it compares the frame with its
  // predecessor.
  UpdateSyncState(frame);
  sequenceNum_ = static_cast<uint16_t>(frame->HighSequenceNumber());
  timeStamp_ = frame->TimeStamp();
  pictureId_ = frame->PictureId();
  temporalId_ = frame->TemporalId();
  tl0PicId_ = frame->Tl0PicId();
  inInitialState_ = false;
}

bool VCMDecodingState::SkipEmptyFrame(const VCMFrameBuffer* frame) {
  const bool emptyPacket = frame->HighSequenceNumber() == frame->LowSequenceNumber();
  if (inInitialState_ && emptyPacket) {
    // Nothing handed on yet: an empty packet carries nothing to wait for.
    return true;
  }
  if ((emptyPacket && ContinuousSeqNum(static_cast<uint16_t>(frame->HighSequenceNumber()))) ||
      ContinuousFrame(frame)) {
    // Moving past the dropped frame closes the gap it would leave: after 100, an empty packet 101
    // lets a frame starting at 102 continue. Picture and layer ids stay those of the last real
    // frame.
    sequenceNum_ = static_cast<uint16_t>(frame->HighSequenceNumber());
    timeStamp_ = frame->TimeStamp();
    return true;
  }
  return false;
}
