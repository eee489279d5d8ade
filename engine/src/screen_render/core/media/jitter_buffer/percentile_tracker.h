#pragma once
#include <cstdint>
#include <set>

// Keeps a multiset and an iterator on the element at one percentile, moved step by step.
class PercentileTracker {
 public:
  explicit PercentileTracker(float percentile) : percentile_(percentile) {}

  void Insert(int64_t value);
  bool Erase(int64_t value);
  // 0 when empty.
  int64_t Value() const;

 private:
  void UpdatePercentileIterator();

  const float percentile_;
  std::multiset<int64_t> set_;
  std::multiset<int64_t>::iterator percentileIt_;
  int64_t percentileIndex_ = 0;
};
