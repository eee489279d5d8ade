/*
 * Filters round-trip times into a running mean and variance but reports the largest value, which
 * suits a delay that must cover slow trips. AddSample updates all three, then CheckJump and
 * CheckDrift decide whether the last five suspicious samples should replace the history through
 * RestartFrom.
 */
#include "core/media/jitter_buffer/rtt_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

VCMRttFilter::VCMRttFilter() { Reset(); }

void VCMRttFilter::Reset() {
  gotNonZero_ = false;
  avgRtt_ = 0;
  varRtt_ = 0;
  maxRtt_ = 0;
  sampleCount_ = 1;
  jumpCount_ = 0;
  driftCount_ = 0;
  std::fill(std::begin(jumpBuf_), std::end(jumpBuf_), 0);
  std::fill(std::begin(driftBuf_), std::end(driftBuf_), 0);
}

void VCMRttFilter::AddSample(int64_t rttMs) {
  if (!gotNonZero_) {
    // Zeros are skipped until the first real measurement; later ones count.
    if (rttMs == 0) return;
    gotNonZero_ = true;
  }
  if (rttMs > 3000) rttMs = 3000;
  // The first sample gets full weight, the second 1/2, and from the 35th on each gets 1/35.
  const double filtFactor = sampleCount_ >= 2 ? static_cast<double>(sampleCount_ - 1) / sampleCount_ : 0;
  if (sampleCount_ < kMaxSampleCount) ++sampleCount_;
  const double oldAvg = avgRtt_;
  const double oldVar = varRtt_;
  avgRtt_ = filtFactor * avgRtt_ + (1 - filtFactor) * rttMs;
  varRtt_ = filtFactor * varRtt_ + (1 - filtFactor) * (rttMs - avgRtt_) * (rttMs - avgRtt_);
  // Not undone when CheckJump holds the sample back, so a peak shows in FilteredRtt at once.
  maxRtt_ = std::max(rttMs, maxRtt_);
  if (!CheckJump(rttMs)) {
    // A sample that may start a jump must not pull the average yet.
    avgRtt_ = oldAvg;
    varRtt_ = oldVar;
    return;
  }
  CheckDrift(rttMs);
}

// The sign of jumpCount_ is the direction and its size the run length; a change of direction
// starts over. False means the sample is held back; the fifth in a row restarts the filter and
// returns true.
bool VCMRttFilter::CheckJump(int64_t rttMs) {
  const double diff = avgRtt_ - rttMs;
  if (std::fabs(diff) > kJumpStdDevs * std::sqrt(varRtt_)) {
    const int32_t diffSign = diff >= 0 ? 1 : -1;
    const int32_t jumpSign = jumpCount_ >= 0 ? 1 : -1;
    if (diffSign != jumpSign) jumpCount_ = 0;
    if (std::abs(jumpCount_) < kDetectThreshold) {
      jumpBuf_[std::abs(jumpCount_)] = rttMs;
      jumpCount_ += diffSign;
    }
    if (std::abs(jumpCount_) >= kDetectThreshold) {
      RestartFrom(jumpBuf_, std::abs(jumpCount_));
      // As if five samples had been averaged: the next one weighs 1/6.
      sampleCount_ = kDetectThreshold + 1;
      jumpCount_ = 0;
      return true;
    }
    return false;
  }
  jumpCount_ = 0;
  return true;
}

// A maximum far above the mean is out of date; five such samples in a row replace it with their
// own largest.
void VCMRttFilter::CheckDrift(int64_t rttMs) {
  if (maxRtt_ - avgRtt_ > kDriftStdDevs * std::sqrt(varRtt_)) {
    if (driftCount_ < kDetectThreshold) {
      driftBuf_[driftCount_] = rttMs;
      ++driftCount_;
    }
    if (driftCount_ >= kDetectThreshold) {
      RestartFrom(driftBuf_, driftCount_);
      sampleCount_ = kDetectThreshold + 1;
      driftCount_ = 0;
    }
  } else {
    driftCount_ = 0;
  }
}

// Sets mean and maximum only; the variance carries over.
void VCMRttFilter::RestartFrom(const int64_t* samples, int32_t count) {
  if (count == 0) return;
  int64_t maxSample = samples[0];
  double sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    maxSample = std::max(maxSample, samples[i]);
    sum += samples[i];
  }
  maxRtt_ = maxSample;
  avgRtt_ = sum / count;
}

int64_t VCMRttFilter::FilteredRtt() const { return static_cast<int64_t>(maxRtt_ + 0.5); }
