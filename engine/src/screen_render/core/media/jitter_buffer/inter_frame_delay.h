#pragma once
#include <cstdint>

// How much later (or earlier) a complete frame arrived than its RTP timestamp
// distance to the previous frame predicts.
class VCMInterFrameDelay {
 public:
  explicit VCMInterFrameDelay(int64_t nowMs);

  void Reset(int64_t nowMs);
  // False for a reordered frame (delay 0, nothing changes).
  bool CalculateDelay(uint32_t timestamp, int64_t* delayMs, int64_t nowMs);
  uint32_t LastTimestampDiffMs() const;

 private:
  void TrackWraps(uint32_t timestamp);

  int64_t zeroWallClockMs_ = 0;
  int32_t wrapCount_ = 0;
  uint32_t prevTimestamp_ = 0;
  int64_t prevWallClockMs_ = 0;  // 0: no frame yet
  int64_t lastTimestampDiffMs_ = 0;
};
