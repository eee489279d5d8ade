/*
 * Turns the delay and size of successive frames into a jitter delay in ms. AddFrameSample keeps
 * running size statistics, then compares the delay with the line held in theta_; the residual
 * feeds UpdateNoise, and samples that pass its tests also correct the line in UpdateChannelModel.
 * ComputeEstimate combines the slope, the gap between largest and average size and the noise, and
 * GetJitterEstimate adds a fixed margin and, after enough NACKs, an RTT share. Samples must come
 * in frame order, because sizes are judged by their change from the frame before.
 */
#include "core/media/jitter_buffer/jitter_estimator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/media/base/clock.h"

namespace {
// The reduced-rate trial is fixed off in this system.
const char kReducedRateGroup[] = "Disabled";
}  // namespace

VCMJitterEstimator::VCMJitterEstimator(Clock* clock, int32_t vcmId, int32_t receiverId)
    : vcmId_(vcmId), receiverId_(receiverId), clock_(clock) {
  Reset();
}

// The const members rule out an implicit assignment, so a new state field has to be added here by
// hand. clock_, fpsCounter_ and reducedRateState_ are left out and keep this object's own values.
VCMJitterEstimator& VCMJitterEstimator::operator=(const VCMJitterEstimator& rhs) {
  if (this == &rhs) return *this;
  std::memcpy(thetaCov_, rhs.thetaCov_, sizeof(thetaCov_));
  std::memcpy(qCov_, rhs.qCov_, sizeof(qCov_));
  theta_[0] = rhs.theta_[0];
  theta_[1] = rhs.theta_[1];
  vcmId_ = rhs.vcmId_;
  receiverId_ = rhs.receiverId_;
  avgFrameSize_ = rhs.avgFrameSize_;
  varFrameSize_ = rhs.varFrameSize_;
  maxFrameSize_ = rhs.maxFrameSize_;
  fsSum_ = rhs.fsSum_;
  fsCount_ = rhs.fsCount_;
  lastUpdateTimeUs_ = rhs.lastUpdateTimeUs_;
  prevEstimate_ = rhs.prevEstimate_;
  prevFrameSize_ = rhs.prevFrameSize_;
  avgNoise_ = rhs.avgNoise_;
  alphaCount_ = rhs.alphaCount_;
  varNoise_ = rhs.varNoise_;
  filterJitterEstimate_ = rhs.filterJitterEstimate_;
  startupCount_ = rhs.startupCount_;
  latestNackTimestamp_ = rhs.latestNackTimestamp_;
  nackCount_ = rhs.nackCount_;
  rttFilter_ = rhs.rttFilter_;
  return *this;
}

void VCMJitterEstimator::Reset() {
  theta_[0] = 1 / (512e3 / 8);
  theta_[1] = 0;
  varNoise_ = 4.0;
  thetaCov_[0][0] = 1e-4;
  thetaCov_[1][1] = 1e2;
  thetaCov_[0][1] = thetaCov_[1][0] = 0;
  qCov_[0][0] = 2.5e-10;
  qCov_[1][1] = 1e-10;
  qCov_[0][1] = qCov_[1][0] = 0;
  avgFrameSize_ = 500;
  maxFrameSize_ = 500;
  varFrameSize_ = 100;
  // -1 means no earlier time, so the first UpdateNoise records no interval.
  lastUpdateTimeUs_ = -1;
  prevEstimate_ = -1.0;
  prevFrameSize_ = 0;
  avgNoise_ = 0.0;
  alphaCount_ = 1;
  filterJitterEstimate_ = 0.0;
  latestNackTimestamp_ = 0;
  nackCount_ = 0;
  fsSum_ = 0;
  fsCount_ = 0;
  startupCount_ = 0;
  rttFilter_.Reset();
  fpsCounter_.Reset();
}

void VCMJitterEstimator::AddFrameSample(int64_t frameDelayMs, uint32_t frameSizeBytes, bool incompleteFrame) {
  if (frameSizeBytes == 0) return;
  // The unsigned difference may wrap; the cast makes it a signed change, so 400 after 500 gives
  // -100.
  const int32_t deltaFS = static_cast<int32_t>(frameSizeBytes - prevFrameSize_);
  if (fsCount_ < 5) {
    fsSum_ += frameSizeBytes;
    ++fsCount_;
  } else if (fsCount_ == 5) {
    // The frame that finds five sizes collected seeds the average without its own size.
    avgFrameSize_ = static_cast<double>(fsSum_) / static_cast<double>(fsCount_);
    ++fsCount_;
  }
  if (!incompleteFrame || frameSizeBytes > avgFrameSize_) {
    const double avgFrameSize = phi_ * avgFrameSize_ + (1 - phi_) * frameSizeBytes;
    if (frameSizeBytes < avgFrameSize_ + 2 * std::sqrt(varFrameSize_)) {
      // Only non-key frames move the average; key frames are far above it.
      avgFrameSize_ = avgFrameSize;
    }
    // The distance is taken from the candidate average even if that was not stored. With average
    // 500 and variance 100, a 1000-byte frame exceeds the limit of 520: the average stays 500, the
    // candidate is 515 and the variance becomes 97 + 0.03 * 485 * 485, about 7154.
    const double d = frameSizeBytes - avgFrameSize;
    varFrameSize_ = std::max(phi_ * varFrameSize_ + (1 - phi_) * d * d, 1.0);
  }
  maxFrameSize_ = std::max(psi_ * maxFrameSize_, static_cast<double>(frameSizeBytes));
  // The first frame has no predecessor, so there is no size change to judge its delay by.
  if (prevFrameSize_ == 0) {
    prevFrameSize_ = frameSizeBytes;
    return;
  }
  prevFrameSize_ = frameSizeBytes;

  const double deviation = DelayDeviation(frameDelayMs, deltaFS);
  // An unusually large frame passes even with an extreme delay, since its size may explain it. At
  // variance 4 the delay limit is 15 * 2 = 30 ms.
  if (std::fabs(deviation) < numStdDevDelayOutlier_ * std::sqrt(varNoise_) ||
      frameSizeBytes > avgFrameSize_ + numStdDevFrameSizeOutlier_ * std::sqrt(varFrameSize_)) {
    UpdateNoise(deviation, incompleteFrame);
    // A frame smaller than the last by a quarter of the maximum or more, as after a key frame,
    // leaves the line alone; so does an incomplete frame that came earlier than predicted.
    if ((!incompleteFrame || deviation >= 0.0) && static_cast<double>(deltaFS) > -0.25 * maxFrameSize_) {
      UpdateChannelModel(frameDelayMs, deltaFS);
    }
  } else {
    // An outlier moves the noise by a capped amount and leaves the channel model alone.
    const int nStdDev = deviation >= 0 ? numStdDevDelayOutlier_ : -numStdDevDelayOutlier_;
    UpdateNoise(nStdDev * std::sqrt(varNoise_), incompleteFrame);
  }
  // The first 30 samples to get this far are only counted, so no estimate is stored while the
  // filter settles.
  if (startupCount_ < 30) {
    ++startupCount_;
  } else {
    StoreFilteredEstimate();
  }
}

double VCMJitterEstimator::DelayDeviation(int64_t frameDelayMs, int32_t deltaFrameBytes) const {
  return frameDelayMs - (theta_[0] * deltaFrameBytes + theta_[1]);
}

void VCMJitterEstimator::UpdateNoise(double deviation, bool incompleteFrame) {
  const int64_t nowUs = clock_->TimeInMicroseconds();
  if (lastUpdateTimeUs_ != -1) fpsCounter_.AddSample(static_cast<uint64_t>(nowUs - lastUpdateTimeUs_));
  lastUpdateTimeUs_ = nowUs;
  if (alphaCount_ == 0) return;
  // The weight of history grows with the count: 0 for the first sample, which replaces the
  // starting values, then 1/2, 2/3 and so on up to 399/400. Deviations 4 and 2 give averages 4 and
  // 3 and variances 16 and 10.
  const double alpha = static_cast<double>(alphaCount_ - 1) / static_cast<double>(alphaCount_);
  ++alphaCount_;
  if (alphaCount_ > alphaCountMax_) alphaCount_ = alphaCountMax_;
  const double avgNoise = alpha * avgNoise_ + (1 - alpha) * deviation;
  const double varNoise = alpha * varNoise_ + (1 - alpha) * (deviation - avgNoise_) * (deviation - avgNoise_);
  // An incomplete frame may raise the noise but not lower it.
  if (!incompleteFrame || varNoise > varNoise_) {
    avgNoise_ = avgNoise;
    varNoise_ = varNoise;
  }
  if (varNoise_ < 1.0) varNoise_ = 1.0;
}

// One Kalman step: grow the covariance by the process noise, weigh the residual by the gains K0
// and K1, correct slope and offset, then shrink the covariance.
void VCMJitterEstimator::UpdateChannelModel(int64_t frameDelayMs, int32_t deltaFSBytes) {
  thetaCov_[0][0] += qCov_[0][0];
  thetaCov_[0][1] += qCov_[0][1];
  thetaCov_[1][0] += qCov_[1][0];
  thetaCov_[1][1] += qCov_[1][1];
  const double Mh0 = thetaCov_[0][0] * deltaFSBytes + thetaCov_[0][1];
  const double Mh1 = thetaCov_[1][0] * deltaFSBytes + thetaCov_[1][1];
  if (maxFrameSize_ < 1.0) return;
  // Small size changes say little about the slope: trust them less.
  const double sigma =
      std::max((300.0 * std::exp(-std::fabs(static_cast<double>(deltaFSBytes)) / maxFrameSize_) + 1) *
                   std::sqrt(varNoise_),
               1.0);
  const double hMh = deltaFSBytes * Mh0 + Mh1;
  const double den = hMh + sigma;
  if (den < 1e-9 && den > -1e-9) return;
  const double K0 = Mh0 / den;
  const double K1 = Mh1 / den;
  const double measureRes = frameDelayMs - (deltaFSBytes * theta_[0] + theta_[1]);
  theta_[0] += K0 * measureRes;
  theta_[1] += K1 * measureRes;
  if (theta_[0] < thetaLow_) theta_[0] = thetaLow_;
  // Row 0 is overwritten first, yet row 1 needs its old values.
  const double t00 = thetaCov_[0][0];
  const double t01 = thetaCov_[0][1];
  thetaCov_[0][0] = (1 - K0 * deltaFSBytes) * t00 - K0 * thetaCov_[1][0];
  thetaCov_[0][1] = (1 - K0 * deltaFSBytes) * t01 - K0 * thetaCov_[1][1];
  thetaCov_[1][0] = thetaCov_[1][0] * (1 - K1) - K1 * deltaFSBytes * t00;
  thetaCov_[1][1] = thetaCov_[1][1] * (1 - K1) - K1 * deltaFSBytes * t01;
}

// Stays at 1 until the standard deviation passes about 13.3; a variance of 400 gives 2.33 * 20 -
// 30 = 16.6.
double VCMJitterEstimator::NoiseMargin() const {
  const double margin = noiseStdDevs_ * std::sqrt(varNoise_) - noiseStdDevOffset_;
  return margin < 1.0 ? 1.0 : margin;
}

// The result can fall below 1 only when the decayed maximum is under the average; the previous
// estimate then stands in, or 1 if there is none. Each call also overwrites prevEstimate_.
double VCMJitterEstimator::ComputeEstimate() {
  double ret = theta_[0] * (maxFrameSize_ - avgFrameSize_) + NoiseMargin();
  if (ret < 1.0) {
    ret = prevEstimate_ <= 0.01 ? 1.0 : prevEstimate_;
  }
  if (ret > 10000.0) ret = 10000.0;
  prevEstimate_ = ret;
  return ret;
}

void VCMJitterEstimator::StoreFilteredEstimate() { filterJitterEstimate_ = ComputeEstimate(); }

int VCMJitterEstimator::GetJitterEstimate(double rttMultiplier) {
  double jitterMs = ComputeEstimate() + 10.0;
  if (filterJitterEstimate_ > jitterMs) jitterMs = filterJitterEstimate_;
  // The count stops at nackLimit_, so the RTT share stays in until ClearNackCount. An estimate of
  // 16.6 with RTT 50 and multiplier 1 gives 76.6, returned as 77.
  if (nackCount_ >= nackLimit_) jitterMs += static_cast<double>(rttFilter_.FilteredRtt()) * rttMultiplier;
  (void)FieldTrialEnabled();
  return static_cast<int>(jitterMs + 0.5);
}

void VCMJitterEstimator::CountNackedFrame() {
  if (nackCount_ < nackLimit_) ++nackCount_;
}

void VCMJitterEstimator::ClearNackCount() { nackCount_ = 0; }

void VCMJitterEstimator::AddRttSample(int64_t rttMs) { rttFilter_.AddSample(rttMs); }

// Widens the gap to the average, and so the estimate, without a delay sample; the value decays
// with later frames.
void VCMJitterEstimator::RaiseMaxFrameSize(uint32_t frameSizeBytes) {
  maxFrameSize_ = std::max(maxFrameSize_, static_cast<double>(frameSizeBytes));
}

bool VCMJitterEstimator::FieldTrialEnabled() {
  if (reducedRateState_ == 0) reducedRateState_ = std::strcmp(kReducedRateGroup, "Disabled") == 0 ? 2 : 1;
  return reducedRateState_ == 1;
}

// The intervals are in microseconds: a mean of 40000 gives 25 frames per second, and means under
// 5000 are capped at 200.
double VCMJitterEstimator::FrameRate() const {
  if (fpsCounter_.Count() == 0) return 0;
  const double fps = 1000000.0 / fpsCounter_.Mean();
  return fps > 200.0 ? 200.0 : fps;
}
