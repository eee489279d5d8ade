/*
 * Decides when a frame should be rendered and how long its decoding may wait. AddFrameTimestamp
 * feeds arrivals to the extrapolator, and RenderTimeMs adds the bounded current delay to the time
 * it returns. RecordDecodeTime feeds the codec timer, whose required decode time enters both the
 * target delay and the waiting time. The current delay moves towards the target in
 * UpdateCurrentDelay by media time, and in UpdateCurrentDelayFromDecode by lateness. State is
 * guarded by critSect_, which the methods ending in Locked expect to be held already.
 */
#include "core/media/jitter_buffer/timing.h"

#include <algorithm>
#include <atomic>

#include "core/media/base/clock.h"
#include "core/media/base/metrics.h"
#include "core/media/jitter_buffer/codec_timer.h"
#include "core/media/jitter_buffer/timestamp_extrapolator.h"

// A sharing instance holds a plain pointer to the master's extrapolator, so the master must
// outlive its use. The clock is not owned either, and the destructor still reads it for the
// histograms.
VCMTiming::VCMTiming(Clock* clock, VCMTiming* masterTiming)
    : clock_(clock), codecTimer_(std::make_unique<VCMCodecTimer>()) {
  if (masterTiming == nullptr) {
    master_ = true;
    tsExtrapolator_ = new TimestampExtrapolator(clock_->TimeInMilliseconds());
  } else {
    tsExtrapolator_ = masterTiming->tsExtrapolator_;
  }
}

VCMTiming::~VCMTiming() {
  ReportHistograms();
  if (master_) delete tsExtrapolator_;
}

void VCMTiming::ReportHistograms() {
  CritSectionScope cs(&critSect_);
  if (numDecodedFrames_ == 0) return;
  const int64_t elapsedSec = (clock_->TimeInMilliseconds() - firstDecodedFrameMs_) / 1000;
  // Short runs are not reported, which also keeps the divisor below from being 0. For example, 310
  // frames in 12.9 s count as 310 / 12 = 25.8, reported as 26.
  if (elapsedSec < 10) return;
  static std::atomic<MetricsHistogram*> fps{nullptr};
  static std::atomic<MetricsHistogram*> delayedPercent{nullptr};
  static std::atomic<MetricsHistogram*> lateness{nullptr};
  AddToCachedHistogram(
      &fps, [] { return GetCountsHistogram("Video.DecodedFramesPerSecond", 1, 100, 50); },
      static_cast<int32_t>(static_cast<float>(numDecodedFrames_) / static_cast<float>(elapsedSec) + 0.5f));
  AddToCachedHistogram(
      &delayedPercent, [] { return GetEnumerationHistogram("Video.DelayedFramesToRenderer", 101); },
      static_cast<int32_t>(numDelayedDecodedFrames_ * 100 / numDecodedFrames_));
  if (numDelayedDecodedFrames_ > 0) {
    AddToCachedHistogram(
        &lateness,
        [] { return GetCountsHistogram("Video.DelayedFramesToRenderer_AvgDelayInMs", 1, 1000, 50); },
        static_cast<int32_t>(sumMissedRenderDeadlineMs_ / numDelayedDecodedFrames_));
  }
}

// The maximum playout delay and the decode statistics survive a reset. When the extrapolator is
// shared, it restarts for the master and every other sharer as well.
void VCMTiming::Reset() {
  CritSectionScope cs(&critSect_);
  tsExtrapolator_->Reset(clock_->TimeInMilliseconds());
  codecTimer_ = std::make_unique<VCMCodecTimer>();
  renderDelayMs_ = 10;
  minPlayoutDelayMs_ = 0;
  jitterDelayMs_ = 0;
  currentDelayMs_ = 0;
  prevFrameTimestamp_ = 0;
}

void VCMTiming::ResetDecodeTimer() {
  CritSectionScope cs(&critSect_);
  codecTimer_ = std::make_unique<VCMCodecTimer>();
}

void VCMTiming::SetRenderDelay(int renderDelayMs) {
  CritSectionScope cs(&critSect_);
  renderDelayMs_ = renderDelayMs;
}

void VCMTiming::SetMinPlayoutDelay(int minPlayoutDelayMs) {
  CritSectionScope cs(&critSect_);
  minPlayoutDelayMs_ = minPlayoutDelayMs;
}

int VCMTiming::MinPlayoutDelay() {
  CritSectionScope cs(&critSect_);
  return minPlayoutDelayMs_;
}

void VCMTiming::SetMaxPlayoutDelay(int maxPlayoutDelayMs) {
  CritSectionScope cs(&critSect_);
  maxPlayoutDelayMs_ = maxPlayoutDelayMs;
}

int VCMTiming::MaxPlayoutDelay() {
  CritSectionScope cs(&critSect_);
  return maxPlayoutDelayMs_;
}

void VCMTiming::SetJitterDelay(int jitterDelayMs) {
  CritSectionScope cs(&critSect_);
  if (jitterDelayMs == jitterDelayMs_) return;
  jitterDelayMs_ = jitterDelayMs;
  // A delay of 0 means not initialised, so it starts at the jitter delay; UpdateCurrentDelay then
  // ramps from there instead of jumping to the target.
  if (currentDelayMs_ == 0) currentDelayMs_ = jitterDelayMs_;
}

// Limits the change to 100 ms per second of media time, so playback speed shifts only slightly. A
// step of 3000 ticks allows 100 * 3000 / 90000 = 3 ms: with a current delay of 100 and a target of
// 200, the result is 103.
void VCMTiming::UpdateCurrentDelay(uint32_t frameTimestamp) {
  CritSectionScope cs(&critSect_);
  const int targetDelayMs = TargetDelayLocked();
  if (currentDelayMs_ == 0) {
    currentDelayMs_ = targetDelayMs;
    prevFrameTimestamp_ = frameTimestamp;
    return;
  }
  if (targetDelayMs == currentDelayMs_) {
    // Moves on even without a change, so that a later ramp does not get credit for the time spent
    // at the target.
    prevFrameTimestamp_ = frameTimestamp;
    return;
  }
  int64_t delayDiffMs = static_cast<int64_t>(targetDelayMs) - currentDelayMs_;
  int64_t maxChangeMs;
  // Close to a wrap one cycle is added: from 2^32 - 1500 to 1500 is 3000 ticks.
  if (frameTimestamp < 0x0000ffff && prevFrameTimestamp_ > 0xffff0000) {
    maxChangeMs =
        100 * (static_cast<int64_t>(frameTimestamp) + (int64_t{1} << 32) - prevFrameTimestamp_) / 90000;
  } else if (frameTimestamp < prevFrameTimestamp_) {
    // An older frame says nothing about elapsed media time: leave the delay as it is.
    return;
  } else {
    maxChangeMs = 100 * (static_cast<int64_t>(frameTimestamp) - prevFrameTimestamp_) / 90000;
  }
  // prevFrameTimestamp_ must stay here: two steps of 600 ticks allow 0 ms and then, counted
  // together as 1200 ticks, 1 ms.
  if (maxChangeMs <= 0) {
    // Less than 1 ms of change allowed: let media time accumulate.
    return;
  }
  delayDiffMs = std::clamp(delayDiffMs, -maxChangeMs, maxChangeMs);
  currentDelayMs_ += static_cast<int>(delayDiffMs);
  prevFrameTimestamp_ = frameTimestamp;
}

void VCMTiming::UpdateCurrentDelayFromDecode(int64_t renderTimeMs, int64_t actualDecodeTimeMs) {
  CritSectionScope cs(&critSect_);
  // actualDecodeTimeMs is a point in time, not a duration. With render time 1000, decode time 20
  // and render delay 10, decoding should start by 970; a start at 985 is 15 ms late and raises the
  // delay by 15, up to the target.
  const int64_t delayedMs = actualDecodeTimeMs - (renderTimeMs - RequiredDecodeTimeLocked() - renderDelayMs_);
  if (delayedMs < 0) return;
  if (currentDelayMs_ + delayedMs <= TargetDelayLocked()) {
    currentDelayMs_ += static_cast<int>(delayedMs);
  } else {
    // This also brings a current delay that was above the target down to it in one step.
    currentDelayMs_ = TargetDelayLocked();
  }
}

int32_t VCMTiming::RecordDecodeTime(uint32_t frameTimestamp, int32_t decodeTimeMs, int64_t nowMs,
                                    int64_t renderTimeMs) {
  (void)frameTimestamp;
  CritSectionScope cs(&critSect_);
  codecTimer_->AddSample(decodeTimeMs, nowMs);
  lastDecodeMs_ = decodeTimeMs;
  ++numDecodedFrames_;
  if (numDecodedFrames_ == 1) firstDecodedFrameMs_ = nowMs;
  // With render time 1000 and render delay 10, a frame finished at 1005 missed its deadline of 990
  // by 15 ms.
  const int64_t timeUntilRenderingMs = renderTimeMs - renderDelayMs_ - nowMs;
  if (timeUntilRenderingMs < 0) {
    sumMissedRenderDeadlineMs_ += -timeUntilRenderingMs;
    ++numDelayedDecodedFrames_;
  }
  return 0;
}

void VCMTiming::AddFrameTimestamp(uint32_t timestamp, int64_t nowMs) {
  CritSectionScope cs(&critSect_);
  tsExtrapolator_->Update(nowMs, timestamp);
}

int64_t VCMTiming::RenderTimeMs(uint32_t frameTimestamp, int64_t nowMs) {
  CritSectionScope cs(&critSect_);
  return RenderTimeLocked(frameTimestamp, nowMs);
}

int64_t VCMTiming::RenderTimeLocked(uint32_t frameTimestamp, int64_t nowMs) const {
  // The call also advances the extrapolator's wrap tracking, so it has an effect even when nowMs
  // is returned below.
  int64_t estimatedCompleteTimeMs = tsExtrapolator_->ExtrapolateLocalTime(frameTimestamp);
  if (estimatedCompleteTimeMs == -1) estimatedCompleteTimeMs = nowMs;
  // Both playout delays 0 asks for rendering at once.
  if (minPlayoutDelayMs_ == 0 && maxPlayoutDelayMs_ == 0) return nowMs;
  // The maximum is applied last and wins over a larger minimum: current 50, minimum 100 and
  // maximum 80 give 80.
  const int actualDelay = std::min(std::max(currentDelayMs_, minPlayoutDelayMs_), maxPlayoutDelayMs_);
  return estimatedCompleteTimeMs + actualDelay;
}

int VCMTiming::RequiredDecodeTimeLocked() const {
  return static_cast<int>(codecTimer_->RequiredDecodeTime());
}

int VCMTiming::RequiredDecodeTimeMs() {
  CritSectionScope cs(&critSect_);
  return RequiredDecodeTimeLocked();
}

uint32_t VCMTiming::MaxWaitingTime(int64_t renderTimeMs, int64_t nowMs) {
  CritSectionScope cs(&critSect_);
  // Computed signed, so that a late frame yields 0 rather than a huge unsigned wait. Render time
  // 1000, now 900, decode 20 and render delay 10 leave 70 ms.
  const int64_t maxWaitTimeMs = renderTimeMs - nowMs - RequiredDecodeTimeLocked() - renderDelayMs_;
  return maxWaitTimeMs < 0 ? 0 : static_cast<uint32_t>(maxWaitTimeMs);
}

bool VCMTiming::HasTimeToDecode(uint32_t availableProcessingTimeMs) {
  CritSectionScope cs(&critSect_);
  int requiredDecodeTimeMs = RequiredDecodeTimeLocked();
  if (requiredDecodeTimeMs < 0) return true;
  // A required time of 0 counts as 1 ms, and the comparison is strict, so at least 2 ms must be
  // available then.
  if (requiredDecodeTimeMs == 0) requiredDecodeTimeMs = 1;
  return static_cast<int64_t>(availableProcessingTimeMs) - requiredDecodeTimeMs > 0;
}

int VCMTiming::TargetDelay() {
  CritSectionScope cs(&critSect_);
  return TargetDelayLocked();
}

int VCMTiming::TargetDelayLocked() const {
  // The minimum is a floor, not an addend: 40 + 20 + 10 = 70 with a minimum of 100 gives 100. The
  // maximum is applied only to the render time.
  return std::max(minPlayoutDelayMs_, jitterDelayMs_ + RequiredDecodeTimeLocked() + renderDelayMs_);
}

int VCMTiming::CurrentDelayMs() {
  CritSectionScope cs(&critSect_);
  return currentDelayMs_;
}

// Fills all outputs from one locked snapshot, whatever it returns, so no pointer may be null.
// False means that no frame has been decoded yet.
bool VCMTiming::GetTimings(int* decodeMs, int* maxDecodeMs, int* currentDelayMs, int* targetDelayMs,
                           int* jitterBufferMs, int* minPlayoutDelayMs, int* renderDelayMs) {
  CritSectionScope cs(&critSect_);
  *decodeMs = lastDecodeMs_;
  *maxDecodeMs = RequiredDecodeTimeLocked();
  *currentDelayMs = currentDelayMs_;
  *targetDelayMs = TargetDelayLocked();
  *jitterBufferMs = jitterDelayMs_;
  *minPlayoutDelayMs = minPlayoutDelayMs_;
  *renderDelayMs = renderDelayMs_;
  return numDecodedFrames_ > 0;
}
