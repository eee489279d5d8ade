#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The last N intervals between noise updates, for a frame-rate estimate.
class IntervalWindow {
 public:
  explicit IntervalWindow(size_t size) : samples_(size, 0) {}

  void Reset();
  void AddSample(uint64_t value);
  size_t Count() const { return count_; }
  double Mean() const { return count_ == 0 ? 0.0 : sum_ / count_; }
  double Variance() const;
  uint64_t Max() const;
  uint64_t Min() const;

 private:
  std::vector<uint64_t> samples_;
  size_t count_ = 0;
  size_t next_ = 0;
  double sum_ = 0;
  double sumSquares_ = 0;
};
