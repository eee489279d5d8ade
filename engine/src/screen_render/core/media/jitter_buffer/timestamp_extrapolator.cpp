/*
 * Learns from pairs of arrival time and 90 kHz timestamp how the sender's clock runs, and gives
 * the local time that belongs to a timestamp. Update fits the line ticks = w_[0] * t + w_[1], with
 * t in milliseconds since startMs_ and ticks counted from firstTimestamp_; ExtrapolateLocalTime
 * solves the same line for t. Both advance one shared wrap counter, so a query changes state too.
 * Reset, Update and ExtrapolateLocalTime each take the exclusive lock themselves.
 */
#include "core/media/jitter_buffer/timestamp_extrapolator.h"

#include <algorithm>

#include "core/media/base/rw_lock_wrapper.h"

TimestampExtrapolator::TimestampExtrapolator(int64_t startMs) : rwLock_(RWLockWrapper::Create()) {
  Reset(startMs);
}

TimestampExtrapolator::~TimestampExtrapolator() = default;

void TimestampExtrapolator::LockExclusive() {
  if (rwLock_) {
    rwLock_->AcquireLockExclusive();
  } else {
    fallbackLock_.lock();
  }
}

void TimestampExtrapolator::UnlockExclusive() {
  if (rwLock_) {
    rwLock_->ReleaseLockExclusive();
  } else {
    fallbackLock_.unlock();
  }
}

void TimestampExtrapolator::Reset(int64_t startMs) {
  LockExclusive();
  startMs_ = startMs;
  prevMs_ = startMs_;
  firstTimestamp_ = 0;
  w_[0] = 90.0;
  w_[1] = 0;
  pP_[0][0] = 1;
  pP_[1][1] = pP11_;
  pP_[0][1] = pP_[1][0] = 0;
  firstAfterReset_ = true;
  prevUnwrappedTimestamp_ = -1;
  prevWrapTimestamp_ = -1;
  wrapArounds_ = 0;
  packetCount_ = 0;
  detectorAccumulatorPos_ = 0;
  detectorAccumulatorNeg_ = 0;
  UnlockExclusive();
}

void TimestampExtrapolator::Update(int64_t tMs, uint32_t ts90khz) {
  LockExclusive();
  if (tMs - prevMs_ > 10e3) {
    // A long silence: the old model says nothing about the stream any more.
    UnlockExclusive();
    // Reset takes the lock itself and the fallback mutex is not recursive, so the lock must be
    // free here.
    Reset(tMs);
    LockExclusive();
  } else {
    prevMs_ = tMs;
  }
  const double t = static_cast<double>(tMs - startMs_);
  CheckForWrapArounds(ts90khz);
  const int64_t unwrapped =
      static_cast<int64_t>(ts90khz) + static_cast<int64_t>(wrapArounds_) * (int64_t{1} << 32);
  // A reordered older timestamp leaves the filter as it is; an equal one still goes through.
  if (prevUnwrappedTimestamp_ >= 0 && unwrapped < prevUnwrappedTimestamp_) {
    UnlockExclusive();
    return;
  }
  if (firstAfterReset_) {
    // Puts the first sample exactly on the line, so its residual is 0: at t = 20 the offset
    // becomes -1800 ticks.
    w_[1] = -w_[0] * t;
    firstTimestamp_ = static_cast<uint32_t>(unwrapped);
    firstAfterReset_ = false;
  }
  const double residual = static_cast<double>(unwrapped - firstTimestamp_) - t * w_[0] - w_[1];
  // The detector stands first in the condition so that its sums also advance during start-up. An
  // alarm makes the offset very uncertain again, and the next samples then move it quickly.
  if (DelayChangeDetection(residual) && packetCount_ >= startUpFilterDelayInPackets_) {
    pP_[1][1] = pP11_;
  }
  const double K0 = pP_[0][0] * t + pP_[0][1];
  const double K1 = pP_[1][0] * t + pP_[1][1];
  const double den = lambda_ + t * K0 + K1;
  const double k0 = K0 / den;
  const double k1 = K1 / den;
  w_[0] += k0 * residual;
  w_[1] += k1 * residual;
  // The old covariance is copied because each assignment below overwrites an entry that later ones
  // need.
  const double p00 = pP_[0][0], p01 = pP_[0][1], p10 = pP_[1][0], p11 = pP_[1][1];
  pP_[0][0] = (p00 - (k0 * t * p00 + k0 * p10)) / lambda_;
  pP_[0][1] = (p01 - (k0 * t * p01 + k0 * p11)) / lambda_;
  pP_[1][0] = (p10 - (k1 * t * p00 + k1 * p10)) / lambda_;
  pP_[1][1] = (p11 - (k1 * t * p01 + k1 * p11)) / lambda_;
  prevUnwrappedTimestamp_ = unwrapped;
  if (packetCount_ < startUpFilterDelayInPackets_) ++packetCount_;
  UnlockExclusive();
}

int64_t TimestampExtrapolator::ExtrapolateLocalTime(uint32_t timestamp90khz) {
  // Exclusive: extrapolating advances the wrap tracking.
  LockExclusive();
  CheckForWrapArounds(timestamp90khz);
  const double unwrapped =
      static_cast<double>(timestamp90khz) + static_cast<double>(wrapArounds_) * 4294967296.0;
  int64_t localMs;
  if (packetCount_ == 0) {
    localMs = -1;
  } else if (packetCount_ < startUpFilterDelayInPackets_) {
    localMs = prevMs_ +
              static_cast<int64_t>((unwrapped - static_cast<double>(prevUnwrappedTimestamp_)) / 90.0 + 0.5);
  } else if (w_[0] < 1e-3) {
    localMs = startMs_;
  } else {
    const double timestampDiff = unwrapped - static_cast<double>(firstTimestamp_);
    // With startMs_ 1000, slope 90 and offset -1800, a timestamp 9000 ticks after the first gives
    // 1000 + 10800 / 90 = 1120.
    localMs = static_cast<int64_t>(static_cast<double>(startMs_) + (timestampDiff - w_[1]) / w_[0] + 0.5);
  }
  UnlockExclusive();
  return localMs;
}

void TimestampExtrapolator::CheckForWrapArounds(uint32_t ts90khz) {
  if (prevWrapTimestamp_ == -1) {
    prevWrapTimestamp_ = ts90khz;
    return;
  }
  // The signed difference tells a wrap from reordering: from 0xFFFFFF00 to 0x100 is +0x200, one
  // wrap more; the way back takes that wrap off again.
  const uint32_t prev = static_cast<uint32_t>(prevWrapTimestamp_);
  if (ts90khz < prev) {
    if (static_cast<int32_t>(ts90khz - prev) > 0) ++wrapArounds_;
  } else if (static_cast<int32_t>(prev - ts90khz) > 0) {
    --wrapArounds_;
  }
  prevWrapTimestamp_ = ts90khz;
}

bool TimestampExtrapolator::DelayChangeDetection(double error) {
  error = std::clamp(error, -accMaxError_, accMaxError_);
  // A clamped error adds at most 7000 - 6600 = 400 per update, so the alarm needs at least 151
  // updates from zero, and one outlier cannot raise it.
  detectorAccumulatorPos_ = std::max(detectorAccumulatorPos_ + error - accDrift_, 0.0);
  detectorAccumulatorNeg_ = std::min(detectorAccumulatorNeg_ + error + accDrift_, 0.0);
  if (detectorAccumulatorPos_ > alarmThreshold_ || detectorAccumulatorNeg_ < -alarmThreshold_) {
    detectorAccumulatorPos_ = detectorAccumulatorNeg_ = 0;
    return true;
  }
  return false;
}
