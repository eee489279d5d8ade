#pragma once
#include <cstdint>

// Smooths round-trip times, restarting from recent samples on a jump or a drift.
class VCMRttFilter {
 public:
  VCMRttFilter();

  void Reset();
  void AddSample(int64_t rttMs);
  // The largest RTT seen since the last restart, in ms.
  int64_t FilteredRtt() const;

 private:
  static constexpr uint32_t kMaxSampleCount = 35;
  static constexpr double kJumpStdDevs = 2.5;
  static constexpr double kDriftStdDevs = 3.5;
  static constexpr int32_t kDetectThreshold = 5;

  bool CheckJump(int64_t rttMs);
  void CheckDrift(int64_t rttMs);
  void RestartFrom(const int64_t* samples, int32_t count);

  bool gotNonZero_ = false;
  double avgRtt_ = 0;
  double varRtt_ = 0;
  int64_t maxRtt_ = 0;
  uint32_t sampleCount_ = 1;
  int32_t jumpCount_ = 0;
  int32_t driftCount_ = 0;
  int64_t jumpBuf_[kDetectThreshold] = {};
  int64_t driftBuf_[kDetectThreshold] = {};
};
