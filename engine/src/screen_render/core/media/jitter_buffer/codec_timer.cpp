#include "core/media/jitter_buffer/codec_timer.h"

namespace {
// The first decodes are slow (decoder start-up) and would skew the percentile.
const int kIgnoredSampleCount = 5;
const int64_t kTimeLimitMs = 10000;
const float kPercentile = 0.95f;
}  // namespace

VCMCodecTimer::VCMCodecTimer() : filter_(kPercentile) {}

void VCMCodecTimer::AddSample(int64_t decodeTimeMs, int64_t nowMs) {
  if (ignoredSampleCount_ < kIgnoredSampleCount) {
    ++ignoredSampleCount_;
    return;
  }
  filter_.Insert(decodeTimeMs);
  history_.push_back({decodeTimeMs, nowMs});
  while (!history_.empty() && nowMs - history_.front().sampleTimeMs > kTimeLimitMs) {
    filter_.Erase(history_.front().decodeTimeMs);
    history_.pop_front();
  }
}
