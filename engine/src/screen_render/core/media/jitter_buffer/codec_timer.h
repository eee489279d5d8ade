#pragma once
#include <cstdint>
#include <deque>

#include "core/media/jitter_buffer/percentile_tracker.h"

// The 95th percentile of the decode times of the last 10 seconds.
class VCMCodecTimer {
 public:
  VCMCodecTimer();

  void AddSample(int64_t decodeTimeMs, int64_t nowMs);
  int64_t RequiredDecodeTime() const { return filter_.Value(); }

 private:
  struct Sample {
    int64_t decodeTimeMs;
    int64_t sampleTimeMs;
  };

  int ignoredSampleCount_ = 0;
  std::deque<Sample> history_;
  PercentileTracker filter_;
};
