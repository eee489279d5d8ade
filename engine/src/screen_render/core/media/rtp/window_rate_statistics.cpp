/*
 * Sums counts in a ring of one-millisecond buckets and keeps running totals, so a rate needs no
 * walk over the window. Update and Rate first call EraseOld, which moves the window start forward
 * and subtracts expired buckets. A start time of minus the maximum window marks that no sample has
 * arrived since construction or Reset.
 */
#include "core/media/rtp/window_rate_statistics.h"

WindowRateStatistics::WindowRateStatistics(int64_t max_window_ms, float scale)
    : buckets_(static_cast<size_t>(max_window_ms)),
      oldest_time_(-max_window_ms),
      scale_(scale),
      max_window_ms_(max_window_ms),
      current_window_ms_(max_window_ms) {}

void WindowRateStatistics::Reset() {
  accumulated_count_ = 0;
  num_samples_ = 0;
  oldest_time_ = -max_window_ms_;
  oldest_index_ = 0;
  current_window_ms_ = max_window_ms_;
  for (Bucket& b : buckets_) b = Bucket();
}

void WindowRateStatistics::Update(int64_t count, int64_t now_ms) {
  if (now_ms < oldest_time_) return;
  EraseOld(now_ms);
  if (!HasSamples()) oldest_time_ = now_ms;
  int64_t index = oldest_index_ + (now_ms - oldest_time_);
  // One subtraction is enough because the offset stays below the window: with 1000 buckets, index
  // 990 plus 20 gives 1010, which becomes 10.
  if (index >= max_window_ms_) index -= max_window_ms_;
  Bucket& bucket = buckets_[static_cast<size_t>(index)];
  bucket.sum += count;
  ++bucket.samples;
  accumulated_count_ += count;
  ++num_samples_;
}

uint32_t WindowRateStatistics::Rate(int64_t now_ms) {
  EraseOld(now_ms);
  const int64_t active_window = now_ms - oldest_time_ + 1;
  // A single sample gives no rate until the window has filled.
  if (num_samples_ == 0 || active_window <= 1 || (num_samples_ <= 1 && active_window < current_window_ms_)) {
    return 0;
  }
  const float scale = scale_ / static_cast<float>(active_window);
  return static_cast<uint32_t>(static_cast<float>(accumulated_count_) * scale + 0.5f);
}

void WindowRateStatistics::EraseOld(int64_t now_ms) {
  if (!HasSamples()) return;
  const int64_t new_oldest_time = now_ms - current_window_ms_ + 1;
  if (new_oldest_time <= oldest_time_) return;
  // May stop early once no samples remain, since the other buckets are then already empty.
  while (num_samples_ > 0 && oldest_time_ < new_oldest_time) {
    Bucket& oldest = buckets_[static_cast<size_t>(oldest_index_)];
    accumulated_count_ -= oldest.sum;
    num_samples_ -= oldest.samples;
    oldest = Bucket();
    if (++oldest_index_ >= max_window_ms_) oldest_index_ = 0;
    ++oldest_time_;
  }
  oldest_time_ = new_oldest_time;
}

bool WindowRateStatistics::SetWindowSize(int64_t window_size_ms, int64_t now_ms) {
  if (window_size_ms <= 0 || window_size_ms > max_window_ms_) return false;
  current_window_ms_ = window_size_ms;
  EraseOld(now_ms);
  return true;
}
