/*
 * Holds recent values in a ring with running sums, so mean and variance need no pass over the
 * samples, while Max and Min scan them.
 */
#include "core/media/jitter_buffer/interval_window.h"

#include <algorithm>

void IntervalWindow::Reset() {
  std::fill(samples_.begin(), samples_.end(), 0);
  count_ = 0;
  next_ = 0;
  sum_ = 0;
  sumSquares_ = 0;
}

void IntervalWindow::AddSample(uint64_t value) {
  if (samples_.empty()) return;
  // In a full ring next_ points at the oldest sample, which must leave the sums before it is
  // overwritten.
  if (count_ == samples_.size()) {
    const double old = static_cast<double>(samples_[next_]);
    sum_ -= old;
    sumSquares_ -= old * old;
  } else {
    ++count_;
  }
  samples_[next_] = value;
  sum_ += static_cast<double>(value);
  sumSquares_ += static_cast<double>(value) * static_cast<double>(value);
  next_ = (next_ + 1) % samples_.size();
}

double IntervalWindow::Variance() const {
  if (count_ == 0) return 0.0;
  const double mean = Mean();
  return sumSquares_ / count_ - mean * mean;
}

uint64_t IntervalWindow::Max() const {
  if (count_ == 0) return 0;
  // Until the ring is full, the valid samples are the first count_ entries.
  return *std::max_element(samples_.begin(), samples_.begin() + count_);
}

uint64_t IntervalWindow::Min() const {
  if (count_ == 0) return 0;
  return *std::min_element(samples_.begin(), samples_.begin() + count_);
}
