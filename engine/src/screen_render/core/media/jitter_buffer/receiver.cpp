/*
 * Stands between packet arrival and decoding, joining a jitter buffer to a timing model.
 * InsertPacket stores packets and reports the arrival of completed frames to the timing object;
 * FrameForDecoding picks a timestamp, has its render time computed and checked, may wait, and only
 * then takes the frame out. An implausible time flushes the buffer and resets the timing. Most
 * other methods pass straight through to the jitter buffer.
 */
#include "core/media/jitter_buffer/receiver.h"

#include <cstdlib>

#include "common/burst_log.h"
#include "common/logger.h"
#include "core/media/base/clock.h"
#include "core/media/base/event_wrapper.h"
#include "core/media/jitter_buffer/event_factory.h"
#include "core/media/jitter_buffer/timing.h"
#include "core/media/jitter_buffer/vcm_encoded_frame.h"

namespace {
// Serves both as the largest minimum delay a caller may ask for and as the headroom added to it.
const int kMaxReceiverDelayMs = 10000;
}  // namespace

std::unique_ptr<EventWrapper> VCMReceiver::MakeEvent(EventFactory* factory) {
  return std::unique_ptr<EventWrapper>(factory != nullptr ? factory->CreateEvent() : EventWrapper::Create());
}

VCMReceiver::VCMReceiver(VCMTiming* timing, Clock* clock, EventFactory* eventFactory, void*, void*)
    : VCMReceiver(timing, clock, MakeEvent(eventFactory), MakeEvent(eventFactory)) {}

VCMReceiver::VCMReceiver(VCMTiming* timing, Clock* clock, std::unique_ptr<EventWrapper> jitterBufferEvent,
                         std::unique_ptr<EventWrapper> renderWaitEvent)
    : clock_(clock),
      jitterBuffer_(clock, std::move(jitterBufferEvent)),
      timing_(timing),
      renderWaitEvent_(std::move(renderWaitEvent)) {
  Reset();
}

VCMReceiver::~VCMReceiver() {
  if (renderWaitEvent_) renderWaitEvent_->Set();
}

// Either branch is meant to leave a running, empty start: a running buffer is flushed, a stopped
// one started. The constructor relies on this to get the buffer going.
void VCMReceiver::Reset() {
  CritSectionScope cs(&critSect_);
  if (jitterBuffer_.IsRunning()) {
    jitterBuffer_.Flush();
  } else {
    jitterBuffer_.Start();
  }
}

int32_t VCMReceiver::InsertPacket(const VCMPacket& packet) {
  bool retransmitted = false;
  const VCMInsertResult result = jitterBuffer_.InsertPacket(packet, &retransmitted);
  lastInsertResult_ = result;
  // The named results are tested before the sign, so they get their own codes whatever their
  // values; an old packet is no error to the caller.
  if (result == kOldPacket) return VCM_OK;
  if (result == kFlushIndicator) return VCM_FLUSH_INDICATOR;
  if (result < 0) return VCM_JITTER_BUFFER_ERROR;
  if (result == kCompleteSession && !retransmitted) {
    // A frame completed by a retransmission arrives late and would skew the model.
    timing_->AddFrameTimestamp(packet.timestamp, clock_->TimeInMilliseconds());
  }
  return VCM_OK;
}

// Returns nullptr when no frame is ready, the timing is implausible, the wait budget is too short
// or the frame has gone meanwhile. A complete frame is preferred; failing that, one that may be
// incomplete is taken.
VCMEncodedFrame* VCMReceiver::FrameForDecoding(uint16_t maxWaitTimeMs, bool preferLateDecoding) {
  const int64_t startTimeMs = clock_->TimeInMilliseconds();
  uint32_t frameTimestamp = 0;
  // The timestamp is taken under the jitter buffer's lock: the process thread may drop the
  // frame as soon as it is left.
  if (jitterBuffer_.PeekCompleteFrame(maxWaitTimeMs, &frameTimestamp) == nullptr &&
      !jitterBuffer_.NextMaybeIncompleteTimestamp(&frameTimestamp)) {
    // Worth a line only when the packet that completed a frame released none: the frame waits
    // behind a gap. Once a frame has left, no frame ready is the normal end of a hand-off.
    if (lastInsertResult_ == kCompleteSession)
      LOG_BURST(noFrameLog_, LOG_INFO, "NextMaybeIncompleteTimestamp, return nullptr");
    return nullptr;
  }

  // The new jitter estimate goes in before the delay is updated and the render time asked for, so
  // the timing object has it by then.
  timing_->SetJitterDelay(jitterBuffer_.JitterEstimateMs());
  const int64_t nowMs = clock_->TimeInMilliseconds();
  timing_->UpdateCurrentDelay(frameTimestamp);
  const int64_t renderTimeMs = timing_->RenderTimeMs(frameTimestamp, nowMs);

  bool timingError = false;
  if (renderTimeMs < 0) {
    LOG_W("render_time_ms(%d) < 0, timing_error is true", static_cast<int>(renderTimeMs));
    timingError = true;
  } else if (std::llabs(renderTimeMs - nowMs) > max_video_delay_ms_) {
    LOG_W("A frame about to be decoded is out of the configured, frame_delay: %d, max_video_delay_ms_:%d",
          static_cast<int>(std::llabs(renderTimeMs - nowMs)), max_video_delay_ms_);
    timingError = true;
  } else {
    const int targetDelayMs = timing_->TargetDelay();
    if (targetDelayMs > max_video_delay_ms_) {
      LOG_W("The video target delay(%d) has grown larger than max_video_delay_ms_: %d", targetDelayMs,
            max_video_delay_ms_);
      timingError = true;
    }
  }
  if (timingError) {
    // The timing model is off: start over and let the key-frame rules recover.
    jitterBuffer_.Flush();
    timing_->Reset();
    return nullptr;
  }

  if (preferLateDecoding) {
    const int64_t elapsedMs = clock_->TimeInMilliseconds() - startTimeMs;
    const int64_t availableMs = static_cast<int64_t>(maxWaitTimeMs) - elapsedMs;
    // Clamped at 0 because a negative rest would wrap in 16 bits: -1 would become a wait of 65535
    // ms.
    const uint16_t newMaxWaitTime = static_cast<uint16_t>(availableMs > 0 ? availableMs : 0);
    const uint32_t waitTimeMs = timing_->MaxWaitingTime(renderTimeMs, clock_->TimeInMilliseconds());
    // With 200 ms allowed and 50 spent, 150 remain. A needed wait of 180 uses up the 150 and
    // returns without extracting the frame, so a later call can still pick it; a needed wait of
    // 100 goes on to hand it out.
    if (newMaxWaitTime < waitTimeMs) {
      if (renderWaitEvent_) renderWaitEvent_->Wait(newMaxWaitTime);
      return nullptr;
    }
    if (renderWaitEvent_) renderWaitEvent_->Wait(static_cast<int>(waitTimeMs));
  }

  VCMEncodedFrame* frame = jitterBuffer_.ExtractAndSetDecode(frameTimestamp);
  if (frame == nullptr) {
    LOG_W("ExtractAndSetDecode Got NULL");
    return nullptr;
  }
  // Clears the mark so that a following call that finds nothing does not log a gap.
  lastInsertResult_ = kNoError;
  frame->SetRenderTime(renderTimeMs);
  // An incomplete frame gave no arrival time through InsertPacket's complete case, so its latest
  // packet's time is used, again leaving out retransmissions.
  if (!frame->Complete()) {
    bool retransmitted = false;
    const int64_t lastPacketTimeMs = jitterBuffer_.LatestPacketTimeOf(frame, &retransmitted);
    if (lastPacketTimeMs >= 0 && !retransmitted) timing_->AddFrameTimestamp(frameTimestamp, lastPacketTimeMs);
  }
  return frame;
}

void VCMReceiver::ReleaseFrame(VCMEncodedFrame* frame) { jitterBuffer_.ReleaseFrame(frame); }

// Both pointers must be valid. The jitter buffer reports the frame rate first, the reverse of the
// order here.
void VCMReceiver::ReceiveStatistics(uint32_t* bitRate, uint32_t* frameRate) {
  unsigned int fr = 0, br = 0;
  jitterBuffer_.IncomingRates(&fr, &br);
  *frameRate = fr;
  *bitRate = br;
}

void VCMReceiver::UpdateRtt(int64_t rtt) { jitterBuffer_.UpdateRtt(rtt); }

void VCMReceiver::SetNackMode(VCMNackMode mode, int64_t lowRttNackThresholdMs,
                              int64_t highRttNackThresholdMs) {
  CritSectionScope cs(&critSect_);
  jitterBuffer_.SetNackMode(mode, lowRttNackThresholdMs, highRttNackThresholdMs);
}

void VCMReceiver::SetNackSettings(size_t maxNackListSize, int maxPacketAge, int maxIncompleteTimeMs) {
  jitterBuffer_.SetNackSettings(maxNackListSize, maxPacketAge, maxIncompleteTimeMs);
}

VCMNackMode VCMReceiver::NackMode() const {
  CritSectionScope cs(&critSect_);
  return jitterBuffer_.GetNackMode();
}

std::vector<uint16_t> VCMReceiver::NackList(bool* requestKeyFrame) {
  return jitterBuffer_.GetNackList(requestKeyFrame);
}

void VCMReceiver::SetDecodeErrorMode(VCMDecodeErrorMode decodeErrorMode) {
  jitterBuffer_.SetDecodeErrorMode(decodeErrorMode);
}

VCMDecodeErrorMode VCMReceiver::DecodeErrorMode() const { return jitterBuffer_.GetDecodeErrorMode(); }

// Out-of-range values return -1 and change nothing. The limit used by FrameForDecoding moves
// along, so 500 gives 10500 and the requested delay does not itself count as a timing error.
int VCMReceiver::SetMinReceiverDelay(int desiredDelayMs) {
  CritSectionScope cs(&critSect_);
  if (desiredDelayMs < 0 || desiredDelayMs > kMaxReceiverDelayMs) return -1;
  max_video_delay_ms_ = desiredDelayMs + kMaxReceiverDelayMs;
  timing_->SetMinPlayoutDelay(desiredDelayMs);
  return 0;
}

void VCMReceiver::RegisterStatsCallback(VCMReceiveStatisticsCallback* callback) {
  jitterBuffer_.RegisterStatsCallback(callback);
}

// The buffer is stopped before the event is set, so a FrameForDecoding call woken from its render
// wait carries on against a stopped buffer.
void VCMReceiver::TriggerDecoderShutdown() {
  jitterBuffer_.Stop();
  if (renderWaitEvent_) renderWaitEvent_->Set();
}
