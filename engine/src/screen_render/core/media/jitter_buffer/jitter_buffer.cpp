/*
 * Gathers RTP packets into frames and hands the frames on in decoding order. InsertPacket turns
 * away old and far-ahead packets; InsertAccepted adds the rest to the frame of their timestamp and
 * files it in decodable_frames_ when it continues the stream, else in incomplete_frames_. A reader
 * finds a timestamp with PeekCompleteFrame or NextMaybeIncompleteTimestamp, takes the frame with
 * ExtractAndSetDecode and gives it back with ReleaseFrame. last_decoded_state_ is the reference
 * for age and continuity, and crit_ guards the shared state.
 */
#include "core/media/jitter_buffer/jitter_buffer.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "common/logger.h"
#include "core/media/base/clock.h"
#include "core/media/base/event_wrapper.h"
#include "core/media/base/metrics.h"
#include "core/media/jitter_buffer/vcm_receive_statistics_callback.h"

VCMJitterBuffer::VCMJitterBuffer(Clock* clock, std::unique_ptr<EventWrapper> frameEvent)
    : clock_(clock),
      frameEvent_(std::move(frameEvent)),
      jitter_estimate_(clock, 0, 0),
      inter_frame_delay_(clock->TimeInMilliseconds()) {
  for (int i = 0; i < kStartNumberOfFrames; ++i) AddFrameToPool();
}

// framePool_ owns the frame for the buffer's lifetime; the lists pass around raw pointers only.
// The frame is given pool_bytes_, the total that the byte cap checks.
void VCMJitterBuffer::AddFrameToPool() {
  framePool_.push_back(std::make_unique<VCMFrameBuffer>());
  framePool_.back()->SetHeldBytesTotal(&pool_bytes_);
  free_frames_.push_back(framePool_.back().get());
}

VCMJitterBuffer::~VCMJitterBuffer() {
  Stop();
  // The pool owns every frame, wherever it is.
}

void VCMJitterBuffer::Start() {
  CritSectionScope cs(&crit_);
  running_ = true;
  incoming_frame_count_ = 0;
  incoming_frame_rate_ = 0;
  incoming_bit_count_ = 0;
  incoming_bit_rate_ = 0;
  time_last_incoming_frame_count_ = clock_->TimeInMilliseconds();
  num_consecutive_old_packets_ = 0;
  num_packets_ = 0;
  num_duplicated_packets_ = 0;
  num_discarded_packets_ = 0;
  time_first_packet_ms_ = 0;
  waiting_for_completion_ = JitterSample();
  first_packet_since_reset_ = true;
  // Assumed round trip until UpdateRtt brings a measured one.
  rtt_ms_ = 200;
  last_decoded_state_.Reset();
  decodable_frames_.ReleaseAll(&free_frames_);
  incomplete_frames_.ReleaseAll(&free_frames_);
}

void VCMJitterBuffer::Stop() {
  CritSectionScope cs(&crit_);
  // Must come before running_ is cleared, because the report is skipped when the buffer is not
  // running.
  ReportPacketHistograms();
  running_ = false;
  last_decoded_state_.Reset();
}

bool VCMJitterBuffer::IsRunning() const {
  CritSectionScope cs(&crit_);
  return running_;
}

// Drops the queued frames and restarts the ordering, jitter and NACK state, but leaves the packet
// counters alone. InsertPacket calls it with crit_ already held, so the lock has to be re-entrant.
void VCMJitterBuffer::Flush() {
  CritSectionScope cs(&crit_);
  decodable_frames_.ReleaseAll(&free_frames_);
  incomplete_frames_.ReleaseAll(&free_frames_);
  last_decoded_state_.Reset();
  num_consecutive_old_packets_ = 0;
  jitter_estimate_.Reset();
  inter_frame_delay_.Reset(clock_->TimeInMilliseconds());
  waiting_for_completion_ = JitterSample();
  first_packet_since_reset_ = true;
  missing_sequence_numbers_.clear();
  nack_times_.clear();
  jump_pending_ = false;
}

void VCMJitterBuffer::ReportPacketHistograms() {
  if (num_packets_ <= 0 || !running_) return;
  const int64_t elapsedSec = (clock_->TimeInMilliseconds() - time_first_packet_ms_) / 1000;
  // Runs shorter than ten seconds are not reported.
  if (elapsedSec < 10) return;
  // The cached pointers are shared by all jitter buffers of the process, hence atomic.
  static std::atomic<MetricsHistogram*> discarded{nullptr};
  static std::atomic<MetricsHistogram*> duplicated{nullptr};
  AddToCachedHistogram(
      &discarded, [] { return GetEnumerationHistogram("Video.DiscardedPacketsInPercent", 101); },
      static_cast<int32_t>(num_discarded_packets_ * 100 / static_cast<uint32_t>(num_packets_)));
  AddToCachedHistogram(
      &duplicated, [] { return GetEnumerationHistogram("Video.DuplicatedPacketsInPercent", 101); },
      num_duplicated_packets_ * 100 / num_packets_);
}

// Filters in a fixed order: old packets, packets beyond the timestamp window, lone jumps. Only
// what passes all three reaches InsertAccepted. A kFlushIndicator result tells the caller that the
// stream has to restart at a key frame.
VCMInsertResult VCMJitterBuffer::InsertPacket(const VCMPacket& packet, bool* retransmitted) {
  CritSectionScope cs(&crit_);
  if (num_packets_++ == 0) time_first_packet_ms_ = clock_->TimeInMilliseconds();

  if (last_decoded_state_.IsOldPacket(&packet)) {
    // A packet without payload neither counts as old nor breaks the run.
    if (packet.sizeBytes > 0) {
      ++num_discarded_packets_;
      ++num_consecutive_old_packets_;
      if (stats_callback_ != nullptr)
        stats_callback_->OnDiscardedPacketsUpdated(static_cast<int>(num_discarded_packets_));
    }
    DropPacketsFromNackList(last_decoded_state_.sequence_num());
    PromoteContinuousFrames(last_decoded_state_);
    // A long run of old packets means the stream now continues behind the last timestamp handed
    // on. Without the flush every further packet would be refused.
    if (num_consecutive_old_packets_ > kMaxConsecutiveOldPackets) {
      LOG_W("consecutive old packets received. Flushing the jitter buffer, num_consecutive_old_packets_: %d",
            num_consecutive_old_packets_);
      Flush();
      return kFlushIndicator;
    }
    return kOldPacket;
  }
  num_consecutive_old_packets_ = 0;

  const int64_t arrivalMs = clock_->TimeInMilliseconds();
  if (IsBeyondTimestampWindow(packet.timestamp, arrivalMs)) {
    // Far-ahead packets are refused as strays until no packet has been accepted for
    // kFarAheadResyncMs; then they are taken as the new position of the stream and the buffer
    // starts over.
    if (arrivalMs - last_accepted_packet_ms_ >= kFarAheadResyncMs) {
      LOG_W("Only packets far ahead of the stream for %lld ms, timestamp: %u. Flushing the jitter buffer",
            static_cast<long long>(arrivalMs - last_accepted_packet_ms_), packet.timestamp);
      Flush();
      return kFlushIndicator;
    }
    // Logs once per run of refusals; the next packet inside the window re-arms the message.
    if (!refusing_far_ahead_) {
      LOG_W("Refusing packets far ahead of the stream, timestamp: %u, last decoded timestamp: %u",
            packet.timestamp, last_decoded_state_.time_stamp());
      refusing_far_ahead_ = true;
    }
    return kOldPacket;
  }
  refusing_far_ahead_ = false;
  last_accepted_packet_ms_ = arrivalMs;
  bool jumped = false;
  if (RefusesLoneJump(packet, &jumped)) return kOldPacket;
  // The packet held back earlier goes in before the current one, which keeps the order of arrival.
  // Its own retransmitted flag is not passed on, as the caller asks about the current packet.
  if (jumped) {
    bool keptRetransmitted = false;
    const VCMPacket kept = jump_packet_;
    const VCMInsertResult keptResult = InsertAccepted(kept, &keptRetransmitted);
    const VCMInsertResult result = InsertAccepted(packet, retransmitted);
    // The kept packet's flush still has the caller wait for a key frame.
    return keptResult == kFlushIndicator ? kFlushIndicator : result;
  }
  return InsertAccepted(packet, retransmitted);
}

// FindOrAllocateFrame takes the frame out of its list, so while this runs the frame is in none.
// Every new exit has to file it in a list or return it to the pool; otherwise its slot stays lost
// and the pool runs dry sooner.
VCMInsertResult VCMJitterBuffer::InsertAccepted(const VCMPacket& packet, bool* retransmitted) {
  VCMFrameBuffer* frame = nullptr;
  FrameList* frameList = nullptr;
  const VCMInsertResult found = FindOrAllocateFrame(packet, &frame, &frameList);
  if (found == kFlushIndicator) return kFlushIndicator;

  // Byte cap: a sender that keeps many frames or packets open must not pin unbounded memory.
  // A packet costs its growth of the frame buffer and its record; one the frame refuses
  // anyway (too large, too many packets) is left to that refusal.
  const size_t newCapacity = frame->CapacityAfterInsert(packet);
  if (newCapacity <= VCMFrameBuffer::kMaxFrameBytes &&
      frame->NumPackets() < static_cast<int>(VCMFramePackets::kMaxPacketsInFrame) &&
      !ReclaimFreeFrameBuffers(newCapacity - frame->Size() + VCMFrameBuffer::kPacketRecordBytes)) {
    LOG_W("Frame buffers would hold more than %zu bytes. Flushing the jitter buffer", kMaxPoolBytes);
    // The frame is in no list, so Flush would miss it. Flush only moves frames to the free list;
    // the release after it is what gives the memory back.
    ReturnFrameToPool(frame);
    Flush();
    ReleaseFreeFrameBuffers();
    return kFlushIndicator;
  }

  const int64_t nowMs = clock_->TimeInMilliseconds();
  // Until a first packet has been taken, each attempt restarts the delay baseline.
  if (first_packet_since_reset_) inter_frame_delay_.Reset(nowMs);

  if (packet.frameType != kEmptyFrame) {
    // The frame with this timestamp was handed on incomplete. Its late packets still add to the
    // size and arrival time that the jitter estimator will get.
    if (waiting_for_completion_.timestamp == packet.timestamp) {
      waiting_for_completion_.frameSize += static_cast<uint32_t>(packet.sizeBytes);
      waiting_for_completion_.latestPacketTime = nowMs;
    } else if (waiting_for_completion_.latestPacketTime >= 0 &&
               nowMs >= waiting_for_completion_.latestPacketTime + 2000) {
      // A frame that gathered no late packet for two seconds is done.
      FeedJitterEstimator(waiting_for_completion_, true);
      waiting_for_completion_ = JitterSample();
    }
  }

  // Read before the insert, which may change the state; the frame counting below compares against
  // it.
  const VCMFrameBufferState previousState = frame->GetState();
  FrameInsertContext context;
  context.rttMs = rtt_ms_;
  context.averagePacketsPerFrame = average_packets_per_frame_;
  VCMInsertResult result = frame->InsertPacket(packet, nowMs, decode_error_mode_, context);

  if (result > 0) {
    incoming_bit_count_ += static_cast<unsigned int>(packet.sizeBytes << 3);
    if (first_packet_since_reset_) {
      // The first packet after a reset only sets the starting point, since there is no earlier
      // number to measure a gap from.
      latest_received_sequence_number_ = packet.seqNum;
      first_packet_since_reset_ = false;
    } else {
      if (IsRetransmission(packet)) {
        frame->IncrementNackCount();
        MeasureResend(packet.seqNum, nowMs);
      }
      // A key-frame packet is exempt from the flush, because decoding can restart at that frame
      // anyway.
      if (!UpdateMissingSet(packet.seqNum) && packet.frameType != kVideoFrameKey) result = kFlushIndicator;
      latest_received_sequence_number_ = NewerSequenceNumber(latest_received_sequence_number_, packet.seqNum);
    }
  }

  // Judged after the insert, since only a complete or decodable frame can count as continuous.
  const bool continuous = IsContinuous(*frame);
  switch (result) {
    case kSizeError:
      ReturnFrameToPool(frame);
      return kSizeError;
    case kCompleteSession:
      if (last_complete_frame_ms_ != 0 && nowMs - last_complete_frame_ms_ > 200) {
        LOG_D("VCMJitterBuffer::InsertPacket, complete a frame, take too long time: %lld ms",
              static_cast<long long>(nowMs - last_complete_frame_ms_));
      }
      last_complete_frame_ms_ = nowMs;
      // Later packets of a frame that was already complete or decodable do not count it again.
      if (previousState != kStateComplete && previousState != kStateDecodable) CountCompleteFrame();
      [[fallthrough]];
    case kDecodableSession:
      *retransmitted = frame->GetNackCount() > 0;
      // Say frame 101-103 completes after 100 was handed on, while a complete frame 104-106 waits
      // in incomplete_frames_. The first is filed as decodable, and PromoteAfter then moves the
      // second one over too.
      if (continuous) {
        decodable_frames_.Insert(frame);
        PromoteAfter(*frame);
      } else {
        incomplete_frames_.Insert(frame);
        // 90000 ticks are one second at 90 kHz. Without NACK no retransmission is requested to
        // fill the gap, so waiting longer does not help. The frame is already filed and nothing is
        // flushed here; the caller gets the indicator.
        if (nack_mode_ == kNoNack && IncompleteSpan() > 90000) return kFlushIndicator;
      }
      break;
    case kIncomplete:
      // An empty frame that merely fills a sequence gap is not kept: SkipEmptyFrame has moved the
      // decoding state past it.
      if (frame->GetState() == kStateEmpty && last_decoded_state_.SkipEmptyFrame(frame)) {
        ReturnFrameToPool(frame);
        return kNoError;
      }
      incomplete_frames_.Insert(frame);
      if (nack_mode_ == kNoNack && IncompleteSpan() > 90000) return kFlushIndicator;
      break;
    case kNoError:
    case kOutOfBoundsPacket:
    case kDuplicatePacket:
      // The packet changed nothing, so a known frame goes back to the list it came from and a
      // fresh one to the pool.
      if (frameList != nullptr) {
        frameList->Insert(frame);
      } else {
        ReturnFrameToPool(frame);
      }
      ++num_duplicated_packets_;
      break;
    case kFlushIndicator:
      ReturnFrameToPool(frame);
      return kFlushIndicator;
    default:
      break;
  }
  return result;
}

// The frame is removed from the list it is found in, and *frameList names that list; null there
// means a fresh frame from the pool.
VCMInsertResult VCMJitterBuffer::FindOrAllocateFrame(const VCMPacket& packet, VCMFrameBuffer** frame,
                                                     FrameList** frameList) {
  *frame = incomplete_frames_.Take(packet.timestamp);
  if (*frame != nullptr) {
    *frameList = &incomplete_frames_;
    return kNoError;
  }
  *frame = decodable_frames_.Take(packet.timestamp);
  if (*frame != nullptr) {
    *frameList = &decodable_frames_;
    return kNoError;
  }
  *frameList = nullptr;
  *frame = TakeFreeFrame();
  if (*frame == nullptr) {
    LOG_I("Unable to get empty frame; Recycling.");
    // The pool is at its limit, so queued frames have to make room.
    const bool foundKeyFrame = DropFramesUntilKeyFrame();
    *frame = TakeFreeFrame();
    // Every frame can be out of the lists only while the caller holds them; refuse then too.
    if (*frame == nullptr) return kFlushIndicator;
    // With no key frame left in the buffer, a new frame would have nothing to build on, so the
    // caller is told to start over.
    if (!foundKeyFrame) {
      ReturnFrameToPool(*frame);
      *frame = nullptr;
      return kFlushIndicator;
    }
  }
  (*frame)->Reset();
  return kNoError;
}

VCMFrameBuffer* VCMJitterBuffer::TakeFreeFrame() {
  // The pool grows only when no free frame is left, and it never shrinks.
  if (free_frames_.empty() && !GrowFramePool()) return nullptr;
  VCMFrameBuffer* frame = free_frames_.front();
  free_frames_.pop_front();
  return frame;
}

bool VCMJitterBuffer::GrowFramePool() {
  if (static_cast<int>(framePool_.size()) >= kMaxNumberOfFrames) return false;
  AddFrameToPool();
  return true;
}

void VCMJitterBuffer::ReturnFrameToPool(VCMFrameBuffer* frame) {
  frame->Reset();
  free_frames_.push_back(frame);
}

// Checks whether extraBytes more would fit under kMaxPoolBytes. Only the buffers of free frames
// are given up for it; queued frames keep theirs.
bool VCMJitterBuffer::ReclaimFreeFrameBuffers(size_t extraBytes) {
  if (pool_bytes_ + extraBytes <= kMaxPoolBytes) return true;
  ReleaseFreeFrameBuffers();
  return pool_bytes_ + extraBytes <= kMaxPoolBytes;
}

void VCMJitterBuffer::ReleaseFreeFrameBuffers() {
  for (VCMFrameBuffer* frame : free_frames_) {
    // A frame dropped as old still holds its packets until it is reset.
    frame->Reset();
    frame->ReleaseBuffer();
  }
}

bool VCMJitterBuffer::IsContinuousWith(const VCMFrameBuffer& frame, const VCMDecodingState& state) const {
  const VCMFrameBufferState s = frame.GetState();
  return (s == kStateComplete || s == kStateDecodable) && state.ContinuousFrame(&frame);
}

// First tries the last frame handed on, then replays the older decodable frames on a copy of the
// state. The frame is continuous if it follows any point of that chain, and the real state stays
// untouched.
bool VCMJitterBuffer::IsContinuous(const VCMFrameBuffer& frame) const {
  if (IsContinuousWith(frame, last_decoded_state_)) return true;
  VCMDecodingState state;
  state.CopyOrderFrom(last_decoded_state_);
  for (const auto& entry : decodable_frames_) {
    VCMFrameBuffer* decodable = entry.second;
    // The list is sorted, so the frames from here on are newer and cannot come before this one.
    if (IsNewerTimestamp(decodable->TimeStamp(), frame.TimeStamp())) break;
    state.AdvanceOrder(decodable);
    if (IsContinuousWith(frame, state)) return true;
  }
  return false;
}

void VCMJitterBuffer::PromoteAfter(const VCMFrameBuffer& frame) {
  VCMDecodingState state;
  state.CopyOrderFrom(last_decoded_state_);
  state.AdvanceOrder(&frame);
  PromoteContinuousFrames(state);
}

// Walks the incomplete frames oldest first and advances a private copy past each one it promotes,
// so a whole chain can move in one call.
void VCMJitterBuffer::PromoteContinuousFrames(const VCMDecodingState& state) {
  VCMDecodingState copy;
  copy.CopyOrderFrom(state);
  for (auto it = incomplete_frames_.begin(); it != incomplete_frames_.end();) {
    VCMFrameBuffer* frame = it->second;
    // Frames older than the starting state cannot follow it; they stay here until
    // DropOldOrEmptyFrames removes them.
    if (IsNewerTimestamp(state.time_stamp(), frame->TimeStamp())) {
      ++it;
      continue;
    }
    if (IsContinuousWith(*frame, copy)) {
      decodable_frames_.Insert(frame);
      it = incomplete_frames_.erase(it);
      copy.AdvanceOrder(frame);
    } else if (frame->TemporalId() <= 0) {
      // A gap in the base layer ends the search, as later frames build on it. Frames of higher
      // layers, or without a layer id (255), are passed over, so a key frame behind them can still
      // be promoted.
      break;
    } else {
      ++it;
    }
  }
}

// The allowed lead grows with the time since the last hand-off: 500 ms after it, a frame may be
// kMaxTimestampLeadMs + 500 ms ahead, at 90 ticks per millisecond. Before the first hand-off there
// is no reference and nothing is refused.
bool VCMJitterBuffer::IsBeyondTimestampWindow(uint32_t timestamp, int64_t nowMs) const {
  if (last_decoded_state_.in_initial_state()) return false;
  const uint32_t last = last_decoded_state_.time_stamp();
  if (!IsNewerTimestamp(timestamp, last)) return false;
  // A clock that steps back must not shrink the window below the fixed lead.
  const int64_t elapsedMs = std::max<int64_t>(0, nowMs - last_decoded_time_ms_);
  return static_cast<int64_t>(timestamp - last) > 90 * (kMaxTimestampLeadMs + elapsedMs);
}

void VCMJitterBuffer::DropFramesBeyondTimestampWindow(int64_t nowMs) {
  // Frames queued before there was a stream to measure against; newest first, so only the
  // frames dropped are looked at beyond one.
  for (FrameList* list : {&incomplete_frames_, &decodable_frames_}) {
    while (!list->empty() && IsBeyondTimestampWindow(list->Newest()->TimeStamp(), nowMs)) {
      VCMFrameBuffer* newest = list->Newest();
      LOG_W("Dropping frame far ahead of the stream, timestamp: %u, last decoded timestamp: %u",
            newest->TimeStamp(), last_decoded_state_.time_stamp());
      list->erase(std::prev(list->end()));
      ReturnFrameToPool(newest);
    }
  }
}

void VCMJitterBuffer::DropOldOrEmptyFrames() {
  decodable_frames_.DropOldOrEmpty(&last_decoded_state_, &free_frames_);
  incomplete_frames_.DropOldOrEmpty(&last_decoded_state_, &free_frames_);
  // In the initial state the sequence number is just a reset value and must not trim the NACK
  // list.
  if (!last_decoded_state_.in_initial_state()) DropPacketsFromNackList(last_decoded_state_.sequence_num());
}

// Waits up to maxWaitTimeMs for the oldest decodable frame to be complete. The frame stays in its
// list, so the caller still has to take it with ExtractAndSetDecode.
VCMEncodedFrame* VCMJitterBuffer::PeekCompleteFrame(uint16_t maxWaitTimeMs, uint32_t* timestamp) {
  // Entered directly: the lock is released around the wait.
  crit_.Enter();
  if (!running_) {
    crit_.Leave();
    return nullptr;
  }
  DropOldOrEmptyFrames();
  if (decodable_frames_.empty() || decodable_frames_.Oldest()->GetState() != kStateComplete) {
    // The deadline is fixed once. If a signal after 40 of 100 ms brings no complete frame, only
    // the remaining 60 ms are waited.
    const int64_t endWaitMs = clock_->TimeInMilliseconds() + maxWaitTimeMs;
    int64_t waitTimeMs = maxWaitTimeMs;
    while (waitTimeMs > 0) {
      crit_.Leave();
      const EventWaitResult ret =
          frameEvent_ ? frameEvent_->Wait(static_cast<int>(waitTimeMs)) : kEventTimeout;
      crit_.Enter();
      if (ret != kEventSignaled) break;
      // Stop may have run while the lock was released.
      if (!running_) {
        crit_.Leave();
        return nullptr;
      }
      DropOldOrEmptyFrames();
      if (!decodable_frames_.empty() && decodable_frames_.Oldest()->GetState() == kStateComplete) break;
      waitTimeMs = endWaitMs - clock_->TimeInMilliseconds();
    }
  }
  VCMFrameBuffer* frame = nullptr;
  if (!decodable_frames_.empty() && decodable_frames_.Oldest()->GetState() == kStateComplete) {
    frame = decodable_frames_.Oldest();
    if (timestamp != nullptr) *timestamp = frame->TimeStamp();
  }
  crit_.Leave();
  return frame;
}

// Offers a frame that may lack packets, which the kNoErrors mode rules out. The frame is only
// named here, not removed.
bool VCMJitterBuffer::NextMaybeIncompleteTimestamp(uint32_t* timestamp) {
  CritSectionScope cs(&crit_);
  if (!running_ || decode_error_mode_ == kNoErrors) return false;
  DropOldOrEmptyFrames();
  if (decodable_frames_.empty()) {
    // With NACK the missing packets may still arrive, so an incomplete frame is not offered.
    // Without it, a second waiting frame is required, which shows the stream has moved on.
    if (nack_mode_ != kNoNack || incomplete_frames_.size() <= 1) return false;
    const VCMFrameBuffer* oldest = incomplete_frames_.Oldest();
    if (oldest->GetState() < kStateComplete) return false;
    *timestamp = oldest->TimeStamp();
    return true;
  }
  const VCMFrameBuffer* oldest = decodable_frames_.Oldest();
  // Nothing newer has arrived, so this frame may still receive its remaining packets.
  if (decodable_frames_.size() == 1 && incomplete_frames_.empty() && oldest->GetState() != kStateComplete) {
    return false;
  }
  *timestamp = oldest->TimeStamp();
  return true;
}

// Removes the frame from its list and makes it the new reference for order. It then belongs to the
// caller until ReleaseFrame; in between, neither Flush nor the drop methods can reach it.
VCMEncodedFrame* VCMJitterBuffer::ExtractAndSetDecode(uint32_t timestamp) {
  CritSectionScope cs(&crit_);
  if (!running_) return nullptr;
  VCMFrameBuffer* frame = decodable_frames_.Take(timestamp);
  bool continuous = true;
  if (frame == nullptr) {
    frame = incomplete_frames_.Take(timestamp);
    if (frame == nullptr) {
      LOG_W("ExtractAndSetDecode return NULL");
      return nullptr;
    }
    // Must be asked before Advance below makes this frame the reference. Frames in
    // decodable_frames_ were already found continuous when they were filed.
    continuous = last_decoded_state_.ContinuousFrame(frame);
  }
  if (frame->GetNackCount() > 0) {
    // A retransmitted frame's delay is the NACK round trip, not network jitter.
    if (WaitsForRetransmissions()) jitter_estimate_.CountNackedFrame();
  } else if (frame->Length() > 0) {
    // The sample still open belongs to an earlier frame and has to reach the estimator before this
    // one does.
    if (waiting_for_completion_.latestPacketTime >= 0) FeedJitterEstimator(waiting_for_completion_, true);
    if (frame->GetState() == kStateComplete) {
      FeedJitterEstimator(*frame, false);
    } else {
      // An incomplete frame's sample stays open, so that InsertAccepted can add the packets that
      // arrive late.
      waiting_for_completion_.timestamp = frame->TimeStamp();
      waiting_for_completion_.frameSize = static_cast<uint32_t>(frame->Length());
      waiting_for_completion_.latestPacketTime = frame->LatestPacketTimeMs();
    }
  }
  frame->PrepareForHandOff(continuous);
  last_decoded_state_.Advance(frame);
  last_decoded_time_ms_ = clock_->TimeInMilliseconds();
  // Needs the state and time set just above, as both define the window.
  DropFramesBeyondTimestampWindow(last_decoded_time_ms_);
  DropPacketsFromNackList(last_decoded_state_.sequence_num());
  // Incomplete frames would pull the average packet count down.
  if (frame->IsSessionComplete()) UpdatePacketsPerFrame(frame->NumPackets());
  return frame;
}

// Accepts null. The frame must have come from ExtractAndSetDecode: one that is only peeked at is
// still in its list, and releasing it would leave it in two places.
void VCMJitterBuffer::ReleaseFrame(VCMEncodedFrame* frame) {
  if (frame == nullptr) return;
  CritSectionScope cs(&crit_);
  ReturnFrameToPool(static_cast<VCMFrameBuffer*>(frame));
}

int64_t VCMJitterBuffer::LatestPacketTimeOf(const VCMEncodedFrame* frame, bool* retransmitted) const {
  CritSectionScope cs(&crit_);
  const VCMFrameBuffer* frameBuffer = static_cast<const VCMFrameBuffer*>(frame);
  *retransmitted = frameBuffer->GetNackCount() > 0;
  return frameBuffer->LatestPacketTimeMs();
}

void VCMJitterBuffer::FeedJitterEstimator(const JitterSample& sample, bool incompleteFrame) {
  FeedJitterEstimator(sample.latestPacketTime, sample.timestamp, sample.frameSize, incompleteFrame);
}

void VCMJitterBuffer::FeedJitterEstimator(const VCMFrameBuffer& frame, bool incompleteFrame) {
  FeedJitterEstimator(frame.LatestPacketTimeMs(), frame.TimeStamp(), static_cast<uint32_t>(frame.Length()),
                      incompleteFrame);
}

void VCMJitterBuffer::FeedJitterEstimator(int64_t latestPacketTimeMs, uint32_t timestamp, uint32_t frameSize,
                                          bool incompleteFrame) {
  // -1 means no packet time is known, so there is no delay to compute.
  if (latestPacketTimeMs == -1) return;
  int64_t frameDelayMs = 0;
  // A reordered frame yields no sample.
  if (inter_frame_delay_.CalculateDelay(timestamp, &frameDelayMs, latestPacketTimeMs)) {
    jitter_estimate_.AddFrameSample(frameDelayMs, frameSize, incompleteFrame);
  }
}

int VCMJitterBuffer::JitterEstimateMs() {
  CritSectionScope cs(&crit_);
  double rttMultiplier = 1.0;
  // A negative threshold turns this check off. With a threshold of 100 ms, a round trip of 150 ms
  // sets the multiplier to 0 and keeps the RTT out of the estimate.
  if (low_rtt_nack_threshold_ms_ >= 0 && rtt_ms_ >= low_rtt_nack_threshold_ms_) rttMultiplier = 0.0;
  return jitter_estimate_.GetJitterEstimate(rttMultiplier);
}

void VCMJitterBuffer::UpdateRtt(int64_t rttMs) {
  CritSectionScope cs(&crit_);
  rtt_ms_ = rttMs;
  jitter_estimate_.AddRttSample(rttMs);
  if (!WaitsForRetransmissions()) jitter_estimate_.ClearNackCount();
}

// Ticks from the newest decodable frame to the newest incomplete one, or across the incomplete
// frames when none is decodable. 81000 to 180000 gives 99000, above the one-second limit in
// InsertAccepted. The result is negative when the decodable frame is newer.
int32_t VCMJitterBuffer::IncompleteSpan() const {
  if (incomplete_frames_.empty()) return 0;
  const uint32_t newest = incomplete_frames_.Newest()->TimeStamp();
  if (!decodable_frames_.empty())
    return static_cast<int32_t>(newest - decodable_frames_.Newest()->TimeStamp());
  return static_cast<int32_t>(newest - incomplete_frames_.Oldest()->TimeStamp());
}

VCMFrameBuffer* VCMJitterBuffer::OldestFrame() const {
  if (!decodable_frames_.empty()) return decodable_frames_.Oldest();
  if (!incomplete_frames_.empty()) return incomplete_frames_.Oldest();
  return nullptr;
}

void VCMJitterBuffer::CountCompleteFrame() { ++incoming_frame_count_; }

// The first frame sets the average, the next five weigh 0.4 each and later ones 0.2, so it settles
// fast and then moves slowly. With an average of 10, a frame of 20 packets gives 14 early on and
// 12 later.
void VCMJitterBuffer::UpdatePacketsPerFrame(int packets) {
  if (frame_counter_ > 5) {
    average_packets_per_frame_ = 0.8f * average_packets_per_frame_ + 0.2f * static_cast<float>(packets);
  } else if (frame_counter_ == 0) {
    average_packets_per_frame_ = static_cast<float>(packets);
    ++frame_counter_;
  } else {
    average_packets_per_frame_ = 0.6f * average_packets_per_frame_ + 0.4f * static_cast<float>(packets);
    ++frame_counter_;
  }
}

bool VCMJitterBuffer::DropFramesUntilKeyFrame() {
  int dropCount = 0;
  VCMFrameBuffer* keyFrame = incomplete_frames_.DropUntilKeyFrame(&free_frames_, &dropCount);
  // The decodable frames are touched only when there was no incomplete frame to drop.
  if (dropCount == 0) keyFrame = decodable_frames_.DropUntilKeyFrame(&free_frames_, &dropCount);
  if (keyFrame != nullptr) {
    LOG_I("Found key frame while dropping frames.");
    // Without the reset, the stream would still be measured against a frame from before the gap.
    last_decoded_state_.Reset();
    DropPacketsFromNackList(EstimatedFirstSequenceNumber(*keyFrame));
    return true;
  }
  // No key frame was found and both lists are now empty, so no missing packet is worth waiting
  // for.
  if (decodable_frames_.empty()) {
    LOG_T("All frames dropped. Reset the decoding state and clear missing sequence numbers");
    last_decoded_state_.Reset();
    missing_sequence_numbers_.clear();
  }
  return false;
}

void VCMJitterBuffer::DropAllFrames() {
  // Each round drops at least one frame; the round that finds both lists empty clears the set.
  do {
    DropFramesUntilKeyFrame();
  } while (!incomplete_frames_.empty() || !decodable_frames_.empty());
}

uint16_t VCMJitterBuffer::EstimatedFirstSequenceNumber(const VCMFrameBuffer& frame) const {
  const uint16_t low = static_cast<uint16_t>(frame.LowSequenceNumber());
  // Without its first packet the frame starts at least one number earlier; the cast turns 0 - 1
  // into 65535.
  return frame.HaveFirstPacket() ? low : static_cast<uint16_t>(low - 1);
}

void VCMJitterBuffer::SetDecodeErrorMode(VCMDecodeErrorMode errorMode) {
  CritSectionScope cs(&crit_);
  decode_error_mode_ = errorMode;
}

VCMDecodeErrorMode VCMJitterBuffer::GetDecodeErrorMode() const {
  CritSectionScope cs(&crit_);
  return decode_error_mode_;
}

void VCMJitterBuffer::RegisterStatsCallback(VCMReceiveStatisticsCallback* callback) {
  CritSectionScope cs(&crit_);
  stats_callback_ = callback;
}

void VCMJitterBuffer::IncomingRates(unsigned int* frameRate, unsigned int* bitRate) {
  CritSectionScope cs(&crit_);
  const int64_t nowMs = clock_->TimeInMilliseconds();
  const int64_t diffMs = nowMs - time_last_incoming_frame_count_;
  // Within a second of the last count the previous figures are repeated, unless one of them is
  // zero.
  if (diffMs < 1000 && incoming_frame_rate_ > 0 && incoming_bit_rate_ > 0) {
    *frameRate = incoming_frame_rate_;
    *bitRate = incoming_bit_rate_;
    return;
  }
  if (incoming_frame_count_ != 0 && diffMs > 0) {
    const double rate =
        0.5 + static_cast<double>(incoming_frame_count_) * 1000.0 / static_cast<double>(diffMs);
    // The 0.5 rounds to the nearest, and the result is at least 1. Averaged with the previous
    // rate, 30 frames in 1000 ms after a rate of 20 report 25.
    const unsigned int counted = rate < 1.0 ? 1u : static_cast<unsigned int>(rate);
    *frameRate = (incoming_frame_rate_ + counted) / 2;
    incoming_frame_rate_ = *frameRate;
    *bitRate =
        incoming_bit_count_ == 0
            ? 0
            : static_cast<unsigned int>(10 * ((100 * static_cast<int64_t>(incoming_bit_count_)) / diffMs));
    // The 64-bit product avoids overflow: 1000000 bits in 2000 ms give 50000, times 10, so 500000
    // bits per second.
    incoming_bit_rate_ = *bitRate;
    incoming_frame_count_ = 0;
    incoming_bit_count_ = 0;
    time_last_incoming_frame_count_ = nowMs;
    return;
  }
  *frameRate = 0;
  *bitRate = 0;
  // Reached when no frame was completed since the last count, or no time has passed.
  incoming_frame_rate_ = 0;
  incoming_bit_rate_ = 0;
  time_last_incoming_frame_count_ = nowMs;
}

int VCMJitterBuffer::PacketCount() const {
  CritSectionScope cs(&crit_);
  return num_packets_;
}

int VCMJitterBuffer::DuplicatedPacketCount() const {
  CritSectionScope cs(&crit_);
  return num_duplicated_packets_;
}

uint32_t VCMJitterBuffer::DiscardedPacketCount() const {
  CritSectionScope cs(&crit_);
  return num_discarded_packets_;
}

int VCMJitterBuffer::FramePoolSize() const {
  CritSectionScope cs(&crit_);
  // Counts every frame ever created, including those a caller still holds.
  return static_cast<int>(framePool_.size());
}

size_t VCMJitterBuffer::PoolBytes() const {
  CritSectionScope cs(&crit_);
  return pool_bytes_;
}
