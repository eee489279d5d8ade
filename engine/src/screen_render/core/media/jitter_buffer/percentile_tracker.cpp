/*
 * Follows one percentile of a changing collection without searching it again: Insert and Erase
 * keep percentileIndex_ equal to the iterator's position, and UpdatePercentileIterator then walks
 * the difference.
 */
#include "core/media/jitter_buffer/percentile_tracker.h"

#include <iterator>

void PercentileTracker::Insert(int64_t value) {
  set_.insert(value);
  if (set_.size() == 1u) {
    percentileIt_ = set_.begin();
    percentileIndex_ = 0;
  } else if (value < *percentileIt_) {
    ++percentileIndex_;
  }
  UpdatePercentileIterator();
}

bool PercentileTracker::Erase(int64_t value) {
  auto it = set_.lower_bound(value);
  if (it == set_.end() || *it != value) return false;
  if (it == percentileIt_) {
    // The next element takes the erased one's index.
    percentileIt_ = set_.erase(it);
  } else {
    // An equal value found here lies before the iterator, as lower_bound returns the first of its
    // equals, so it counts as below.
    const bool below = value <= *percentileIt_;
    set_.erase(it);
    if (below) --percentileIndex_;
  }
  UpdatePercentileIterator();
  return true;
}

void PercentileTracker::UpdatePercentileIterator() {
  if (set_.empty()) return;
  // Rounds down: percentile 0.5 of four elements gives index 1.
  const int64_t index = static_cast<int64_t>(percentile_ * static_cast<float>(set_.size() - 1));
  std::advance(percentileIt_, index - percentileIndex_);
  percentileIndex_ = index;
}

int64_t PercentileTracker::Value() const { return set_.empty() ? 0 : *percentileIt_; }
