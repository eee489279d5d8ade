#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

class RWLockWrapper;

// Maps 90 kHz RTP timestamps to local milliseconds: a Kalman filter over clock slope
// and offset, with a cumulative-sum detector of sudden delay changes.
class TimestampExtrapolator {
 public:
  explicit TimestampExtrapolator(int64_t startMs);
  ~TimestampExtrapolator();
  TimestampExtrapolator(const TimestampExtrapolator&) = delete;
  TimestampExtrapolator& operator=(const TimestampExtrapolator&) = delete;

  void Reset(int64_t startMs);
  void Update(int64_t tMs, uint32_t ts90khz);
  // -1 before the first update.
  int64_t ExtrapolateLocalTime(uint32_t timestamp90khz);

 private:
  void CheckForWrapArounds(uint32_t ts90khz);
  bool DelayChangeDetection(double error);
  void LockExclusive();
  void UnlockExclusive();

  std::unique_ptr<RWLockWrapper> rwLock_;
  std::mutex fallbackLock_;  // used only when no reader/writer lock could be created
  double w_[2] = {90.0, 0};
  double pP_[2][2] = {{1, 0}, {0, 1e10}};
  int64_t startMs_ = 0;
  int64_t prevMs_ = 0;
  uint32_t firstTimestamp_ = 0;
  int32_t wrapArounds_ = 0;
  int64_t prevUnwrappedTimestamp_ = -1;
  int64_t prevWrapTimestamp_ = -1;
  const double lambda_ = 1.0;
  bool firstAfterReset_ = true;
  uint32_t packetCount_ = 0;
  const uint32_t startUpFilterDelayInPackets_ = 2;
  double detectorAccumulatorPos_ = 0;
  double detectorAccumulatorNeg_ = 0;
  const double alarmThreshold_ = 60e3;
  const double accDrift_ = 6600;  // in timestamp ticks, i.e. 15 ms
  const double accMaxError_ = 7000;
  const double pP11_ = 1e10;
};
