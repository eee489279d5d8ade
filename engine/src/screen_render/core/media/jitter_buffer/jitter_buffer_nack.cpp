// The missing-sequence-number set of the jitter buffer, the NACK list built from it and
// the limits that turn a growing or ageing gap into a key-frame request.
#include <algorithm>

#include "common/burst_log.h"
#include "common/logger.h"
#include "core/media/base/clock.h"
#include "core/media/jitter_buffer/jitter_buffer.h"

void VCMJitterBuffer::SetNackMode(VCMNackMode mode, int64_t lowRttNackThresholdMs,
                                  int64_t highRttNackThresholdMs) {
  CritSectionScope cs(&crit_);
  nack_mode_ = mode;
  if (mode == kNoNack) missing_sequence_numbers_.clear();
  low_rtt_nack_threshold_ms_ = lowRttNackThresholdMs;
  high_rtt_nack_threshold_ms_ = highRttNackThresholdMs;
  // With a high threshold and no RTT reported yet, assume none rather than the default.
  if (rtt_ms_ == 200 && high_rtt_nack_threshold_ms_ != -1) rtt_ms_ = 0;
  if (!WaitsForRetransmissions()) jitter_estimate_.ClearNackCount();
}

void VCMJitterBuffer::SetNackSettings(size_t maxNackListSize, int maxPacketAge, int maxIncompleteTimeMs) {
  CritSectionScope cs(&crit_);
  max_nack_list_size_ = maxNackListSize;
  max_packet_age_to_nack_ = maxPacketAge;
  max_incomplete_time_ms_ = maxIncompleteTimeMs;
}

VCMNackMode VCMJitterBuffer::GetNackMode() const {
  CritSectionScope cs(&crit_);
  return nack_mode_;
}

bool VCMJitterBuffer::WaitsForRetransmissions() const {
  if (nack_mode_ == kNoNack) return false;
  if (high_rtt_nack_threshold_ms_ >= 0 && rtt_ms_ >= high_rtt_nack_threshold_ms_) return false;
  return true;
}

bool VCMJitterBuffer::IsRetransmission(const VCMPacket& packet) const {
  return missing_sequence_numbers_.Contains(packet.seqNum);
}

bool VCMJitterBuffer::UpdateMissingSet(uint16_t sequenceNumber) {
  if (nack_mode_ == kNoNack) return true;
  // Nothing already handed on is ever asked for again.
  if (!last_decoded_state_.in_initial_state()) {
    latest_received_sequence_number_ =
        NewerSequenceNumber(latest_received_sequence_number_, last_decoded_state_.sequence_num());
  }
  if (!IsNewerSequenceNumber(sequenceNumber, latest_received_sequence_number_)) {
    // Late, reordered, retransmitted or repeated.
    missing_sequence_numbers_.Erase(sequenceNumber);
    return true;
  }
  const size_t gap = static_cast<uint16_t>(sequenceNumber - latest_received_sequence_number_ - 1);
  if (gap > max_nack_list_size_) {
    // The gap alone overflows the list: once inserted, no key frame queued before it could
    // ever shrink the list again, so every frame would be dropped and the set cleared.
    // Do that at once, without inserting the numbers.
    LOG_W("NACK list has grown too large, size():%d, max is: %d",
          static_cast<int>(missing_sequence_numbers_.size() + gap), static_cast<int>(max_nack_list_size_));
    DropAllFrames();
    LOG_W("Requesting key frame due to too large NACK list.");
    return false;
  }
  for (uint16_t i = static_cast<uint16_t>(latest_received_sequence_number_ + 1);
       IsNewerSequenceNumber(sequenceNumber, i); ++i) {
    missing_sequence_numbers_.Insert(i);
  }
  const uint16_t next = static_cast<uint16_t>(latest_received_sequence_number_ + 1);
  if (IsNewerSequenceNumber(sequenceNumber, next)) ++gaps_seen_;
  if (TooLargeNackList() && !ShrinkNackList()) {
    LOG_W("Requesting key frame due to too large NACK list.");
    return false;
  }
  if (HasTooOldMissingPacket(sequenceNumber) && !DropTooOldMissingPackets(sequenceNumber)) {
    LOG_W("Requesting key frame due to missing too old packets");
    return false;
  }
  return true;
}

bool VCMJitterBuffer::TooLargeNackList() const {
  return missing_sequence_numbers_.size() > max_nack_list_size_;
}

bool VCMJitterBuffer::ShrinkNackList() {
  LOG_W("NACK list has grown too large, size():%d, max is: %d",
        static_cast<int>(missing_sequence_numbers_.size()), static_cast<int>(max_nack_list_size_));
  bool keyFrameFound = false;
  while (TooLargeNackList()) keyFrameFound = DropFramesUntilKeyFrame();
  return keyFrameFound;
}

bool VCMJitterBuffer::HasTooOldMissingPacket(uint16_t latestSequenceNumber) const {
  if (missing_sequence_numbers_.empty()) return false;
  const uint16_t oldest = missing_sequence_numbers_.Oldest();
  const uint16_t age = static_cast<uint16_t>(latestSequenceNumber - oldest);
  if (static_cast<int>(age) <= max_packet_age_to_nack_) return false;
  if (age > kMaxMissingSpan) return true;
  // A fast stream passes the age within one round trip: the oldest is kept while its resend
  // may still come.
  const auto known = nack_times_.find(oldest);
  if (known == nack_times_.end()) return false;  // not asked for yet
  return clock_->TimeInMilliseconds() - known->second.firstMs >= GiveUpMs();
}

bool VCMJitterBuffer::DropTooOldMissingPackets(uint16_t latestSequenceNumber) {
  bool keyFrameFound = false;
  while (HasTooOldMissingPacket(latestSequenceNumber)) keyFrameFound = DropFramesUntilKeyFrame();
  return keyFrameFound;
}

void VCMJitterBuffer::DropPacketsFromNackList(uint16_t lastDecodedSequenceNumber) {
  missing_sequence_numbers_.EraseUpTo(lastDecodedSequenceNumber);
}

std::vector<uint16_t> VCMJitterBuffer::GetNackList(bool* requestKeyFrame) {
  CritSectionScope cs(&crit_);
  *requestKeyFrame = false;
  if (nack_mode_ == kNoNack) return {};

  if (last_decoded_state_.in_initial_state()) {
    VCMFrameBuffer* oldest = OldestFrame();
    const bool startsWithKeyFrame =
        oldest != nullptr && oldest->FrameType() == kVideoFrameKey && oldest->HaveFirstPacket();
    if (oldest != nullptr && !startsWithKeyFrame) {
      // Nothing handed on yet and the stream does not start with a key frame: ask for one
      // once there is evidence of a real frame, not a lone early packet.
      bool ready = true;
      bool haveNonEmptyFrame = false;
      for (const auto& entry : decodable_frames_) {
        if (entry.second->GetState() != kStateEmpty) {
          haveNonEmptyFrame = true;
          break;
        }
      }
      if (!haveNonEmptyFrame) {
        for (const auto& entry : incomplete_frames_) {
          const VCMFrameBuffer* frame = entry.second;
          if (frame->GetState() == kStateEmpty) continue;
          const int packets = frame->NumPackets();
          if (packets > 2) {
            if (frame->PayloadType() == 123) {
              haveNonEmptyFrame = ready = packets > 3;
            } else {
              haveNonEmptyFrame = true;
            }
          } else if (packets >= 1) {
            ready = false;
          }
          LOG_I(
              "in_initial_state incomplete_frames_ have_non_empty_frame:%d GetFrameType:%d PayloadType:%d "
              "pacnum:%d GetLowSeqNum:%d GetHighSeqNum:%d readycheckframe:%d",
              haveNonEmptyFrame, frame->FrameType(), frame->PayloadType(), packets,
              frame->LowSequenceNumber(), frame->HighSequenceNumber(), ready);
          break;
        }
      }
      if (ready && !DropFramesUntilKeyFrame()) {
        *requestKeyFrame = haveNonEmptyFrame;
        if (haveNonEmptyFrame)
          LOG_I("in_initial_state have_non_empty_frame = %d reqKeyFrame", haveNonEmptyFrame);
        return {};
      }
    }
  }

  if (TooLargeNackList()) {
    LOG_I("TooLargeNackList-------------------");
    *requestKeyFrame = !ShrinkNackList();
  }

  if (max_incomplete_time_ms_ > 0 && IncompleteSpan() > 90 * max_incomplete_time_ms_) {
    VCMFrameBuffer* keyFrame = nullptr;
    for (auto it = incomplete_frames_.rbegin(); it != incomplete_frames_.rend(); ++it) {
      if (it->second->FrameType() == kVideoFrameKey) {
        keyFrame = it->second;
        break;
      }
    }
    // Losses behind the stall are still asked for while the key frame is awaited.
    if (keyFrame == nullptr) {
      *requestKeyFrame = true;
    } else if (clock_->TimeInMilliseconds() - keyFrame->LatestPacketTimeMs() > 2000) {
      LOG_I("DropPacketsFromNackList------------------.");
      last_decoded_state_.Reset();
      DropPacketsFromNackList(EstimatedFirstSequenceNumber(*keyFrame));
      *requestKeyFrame = true;
    }
  }
  bool gaveUp = false;
  std::vector<uint16_t> due = DueNacks(clock_->TimeInMilliseconds(), &gaveUp);
  if (gaveUp) *requestKeyFrame = true;
  return due;
}

std::vector<uint16_t> VCMJitterBuffer::FreshNackList() {
  CritSectionScope cs(&crit_);
  if (nack_mode_ == kNoNack || last_decoded_state_.in_initial_state()) return {};
  const int64_t nowMs = clock_->TimeInMilliseconds();
  std::vector<uint16_t> fresh;
  for (uint16_t missing : missing_sequence_numbers_.ToVector()) {
    if (nack_times_.emplace(missing, NackTimes{nowMs, nowMs}).second) fresh.push_back(missing);
  }
  return fresh;
}

void VCMJitterBuffer::SetNackRoundTripMs(int64_t rttMs) {
  CritSectionScope cs(&crit_);
  // One report (forged, or a sender's wrong DLRR) must not stop the repair of losses: a round
  // trip no cast can work with is not taken.
  if (rttMs > 0 && rttMs <= kMaxNackRoundTripMs) module_rtt_ms_ = rttMs;
}

int64_t VCMJitterBuffer::SpacingMs() const {
  int64_t rttMs = kAssumedRoundTripMs;
  if (module_rtt_ms_ > 0) {
    rttMs = module_rtt_ms_;
  } else if (resend_delay_ms_ >= 0) {
    rttMs = resend_delay_ms_;
  }
  return std::clamp(rttMs, kMinNackSpacingMs, kMaxNackRoundTripMs);
}

int64_t VCMJitterBuffer::GiveUpMs() const { return std::max(kMinGiveUpMs, SpacingMs() * 5 / 2); }

void VCMJitterBuffer::MeasureResend(uint16_t sequenceNumber, int64_t nowMs) {
  const auto known = nack_times_.find(sequenceNumber);
  if (known == nack_times_.end()) return;  // late, not asked for
  // From the first NACK: a resend answering a later one only makes the estimate longer, which
  // errs towards waiting. A longer sample counts at once, shorter ones bring it down slowly.
  const int64_t sample = nowMs - known->second.firstMs;
  if (resend_delay_ms_ < 0 || sample > resend_delay_ms_) {
    resend_delay_ms_ = sample;
  } else {
    resend_delay_ms_ = (7 * resend_delay_ms_ + sample) / 8;
  }
}

std::vector<uint16_t> VCMJitterBuffer::DueNacks(int64_t nowMs, bool* gaveUp) {
  const int64_t spacingMs = SpacingMs();
  const int64_t giveUpMs = GiveUpMs();
  std::unordered_map<uint16_t, NackTimes> kept;
  std::vector<uint16_t> due;
  *gaveUp = false;
  for (uint16_t missing : missing_sequence_numbers_.ToVector()) {
    auto known = nack_times_.find(missing);
    if (known == nack_times_.end()) {
      kept.emplace(missing, NackTimes{nowMs, nowMs});
      due.push_back(missing);
      continue;
    }
    NackTimes times = known->second;
    if (nowMs - times.firstMs >= giveUpMs) {
      // The sender did not resend it: only a key frame gets past the hole.
      missing_sequence_numbers_.Erase(missing);
      *gaveUp = true;
      continue;
    }
    if (nowMs - times.lastMs >= spacingMs) {
      times.lastMs = nowMs;
      due.push_back(missing);
    }
    kept.emplace(missing, times);
  }
  nack_times_.swap(kept);
  if (*gaveUp) {
    LOG_BURST(give_up_log_, LOG_WARN, "packets NACKed for %lld ms were not resent: asking for a key frame",
              static_cast<long long>(giveUpMs));
  }
  return due;
}

bool VCMJitterBuffer::RefusesLoneJump(const VCMPacket& packet, bool* jumped) {
  *jumped = false;
  if (nack_mode_ == kNoNack || first_packet_since_reset_) return false;
  const uint16_t sequenceNumber = packet.seqNum;
  uint16_t newest = latest_received_sequence_number_;
  if (!last_decoded_state_.in_initial_state())
    newest = NewerSequenceNumber(newest, last_decoded_state_.sequence_num());
  if (!IsNewerSequenceNumber(sequenceNumber, newest)) return false;
  const size_t gap = static_cast<uint16_t>(sequenceNumber - newest - 1);
  if (gap <= max_nack_list_size_) {
    jump_pending_ = false;  // the stream goes on where it was
    return false;
  }
  if (jump_pending_ && IsNewerSequenceNumber(sequenceNumber, jump_packet_.seqNum) &&
      static_cast<uint16_t>(sequenceNumber - jump_packet_.seqNum) <= max_nack_list_size_) {
    jump_pending_ = false;  // it continues the one before: the sender's numbers moved
    *jumped = true;
    return false;
  }
  jump_pending_ = true;
  jump_payload_.assign(packet.dataPtr, packet.dataPtr + packet.sizeBytes);
  jump_packet_ = packet;
  jump_packet_.dataPtr = jump_payload_.empty() ? nullptr : jump_payload_.data();
  LOG_BURST(jump_log_, LOG_WARN, "Refusing a packet far ahead of the stream, seq: %u, newest: %u",
            static_cast<unsigned>(sequenceNumber), static_cast<unsigned>(newest));
  return true;
}

uint64_t VCMJitterBuffer::GapsSeen() const {
  CritSectionScope cs(&crit_);
  return gaps_seen_;
}

std::vector<uint16_t> VCMJitterBuffer::MissingSequenceNumbers() const {
  CritSectionScope cs(&crit_);
  return missing_sequence_numbers_.ToVector();
}
