#pragma once
#include <cstdint>

#include "core/media/jitter_buffer/interval_window.h"
#include "core/media/jitter_buffer/rtt_filter.h"

class Clock;

// Models the frame delay as a line in the frame-size change (a Kalman filter over
// transmission time per byte and an offset) and gives the jitter delay to add.
class VCMJitterEstimator {
 public:
  VCMJitterEstimator(Clock* clock, int32_t vcmId, int32_t receiverId);
  virtual ~VCMJitterEstimator() = default;
  VCMJitterEstimator& operator=(const VCMJitterEstimator& rhs);

  void Reset();
  void AddFrameSample(int64_t frameDelayMs, uint32_t frameSizeBytes, bool incompleteFrame);
  // The delay to add in ms; the RTT share counts once frames have been NACKed.
  virtual int GetJitterEstimate(double rttMultiplier);
  void CountNackedFrame();
  void ClearNackCount();
  void AddRttSample(int64_t rttMs);
  void RaiseMaxFrameSize(uint32_t frameSizeBytes);
  virtual bool FieldTrialEnabled();

  // For tests of the filter: the channel model and the noise.
  double slope() const { return theta_[0]; }
  double offset() const { return theta_[1]; }
  double noiseVariance() const { return varNoise_; }
  double avgFrameSize() const { return avgFrameSize_; }

 private:
  double DelayDeviation(int64_t frameDelayMs, int32_t deltaFrameBytes) const;
  void UpdateNoise(double deviation, bool incompleteFrame);
  void UpdateChannelModel(int64_t frameDelayMs, int32_t deltaFrameBytes);
  double NoiseMargin() const;
  double ComputeEstimate();
  void StoreFilteredEstimate();
  double FrameRate() const;

  double theta_[2] = {};
  double varNoise_ = 4.0;
  int32_t vcmId_;
  int32_t receiverId_;
  const double phi_ = 0.97;
  const double psi_ = 0.9999;
  const uint32_t alphaCountMax_ = 400;
  const double thetaLow_ = 0.000001;
  const uint32_t nackLimit_ = 3;
  const int32_t numStdDevDelayOutlier_ = 15;
  const int32_t numStdDevFrameSizeOutlier_ = 3;
  const double noiseStdDevs_ = 2.33;
  const double noiseStdDevOffset_ = 30.0;
  double thetaCov_[2][2] = {};
  double qCov_[2][2] = {};
  double avgFrameSize_ = 500;
  double varFrameSize_ = 100;
  double maxFrameSize_ = 500;
  uint32_t fsSum_ = 0;
  uint32_t fsCount_ = 0;
  int64_t lastUpdateTimeUs_ = -1;
  double prevEstimate_ = -1.0;
  uint32_t prevFrameSize_ = 0;
  double avgNoise_ = 0;
  uint32_t alphaCount_ = 1;
  double filterJitterEstimate_ = 0;
  uint32_t startupCount_ = 0;
  int64_t latestNackTimestamp_ = 0;
  uint32_t nackCount_ = 0;
  VCMRttFilter rttFilter_;
  IntervalWindow fpsCounter_{30};
  int reducedRateState_ = 0;  // 0 undecided, 1 on, 2 off
  Clock* clock_;
};
