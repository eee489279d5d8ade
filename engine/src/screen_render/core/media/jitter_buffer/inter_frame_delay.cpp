/*
 * Compares the arrival gap of two frames with their RTP timestamp gap. Each accepted frame becomes
 * the baseline for the next one, while a reordered frame leaves the baseline alone.
 */
#include "core/media/jitter_buffer/inter_frame_delay.h"

VCMInterFrameDelay::VCMInterFrameDelay(int64_t nowMs) { Reset(nowMs); }

void VCMInterFrameDelay::Reset(int64_t nowMs) {
  zeroWallClockMs_ = nowMs;
  wrapCount_ = 0;
  prevTimestamp_ = 0;
  prevWallClockMs_ = 0;
  lastTimestampDiffMs_ = 0;
}

bool VCMInterFrameDelay::CalculateDelay(uint32_t timestamp, int64_t* delayMs, int64_t nowMs) {
  if (prevWallClockMs_ == 0) {
    prevWallClockMs_ = nowMs;
    prevTimestamp_ = timestamp;
    *delayMs = 0;
    return true;
  }
  const int32_t oldWrapCount = wrapCount_;
  TrackWraps(timestamp);
  // Only the change during this call matters: 1 for a step forward across the 32-bit wrap, -1 for
  // a step back across it.
  const int32_t wraps = wrapCount_ - oldWrapCount;
  if ((wraps == 0 && timestamp < prevTimestamp_) || wraps < 0) {
    *delayMs = 0;
    return false;
  }
  const double ticks =
      static_cast<double>(timestamp) + wraps * 4294967296.0 - static_cast<double>(prevTimestamp_);
  // The clock runs at 90 ticks per millisecond, and 0.5 rounds to the nearest. From 4294967000 to
  // 2704 is 3000 ticks, or 33 ms; an arrival gap of 40 ms then gives a delay of 7.
  lastTimestampDiffMs_ = static_cast<int64_t>(ticks / 90.0 + 0.5);
  *delayMs = nowMs - prevWallClockMs_ - lastTimestampDiffMs_;
  prevTimestamp_ = timestamp;
  prevWallClockMs_ = nowMs;
  return true;
}

uint32_t VCMInterFrameDelay::LastTimestampDiffMs() const {
  return lastTimestampDiffMs_ < 0 ? 0 : static_cast<uint32_t>(lastTimestampDiffMs_);
}

void VCMInterFrameDelay::TrackWraps(uint32_t timestamp) {
  if ((timestamp < prevTimestamp_) && static_cast<int32_t>(timestamp - prevTimestamp_) > 0) {
    ++wrapCount_;
  } else if (timestamp >= prevTimestamp_ && static_cast<int32_t>(prevTimestamp_ - timestamp) > 0) {
    --wrapCount_;
  }
}
