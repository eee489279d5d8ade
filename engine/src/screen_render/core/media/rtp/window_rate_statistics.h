#pragma once
// A rate over a sliding window of whole milliseconds, one bucket per millisecond.
#include <cstddef>
#include <cstdint>
#include <vector>

class WindowRateStatistics {
 public:
  WindowRateStatistics(int64_t max_window_ms, float scale);

  // Ignored when older than the window start.
  void Update(int64_t count, int64_t now_ms);
  // Sum over the active window times scale / window length; 0 while there is too little data.
  uint32_t Rate(int64_t now_ms);
  void Reset();
  // Accepted when 1 <= size <= the maximum window.
  bool SetWindowSize(int64_t window_size_ms, int64_t now_ms);

 private:
  struct Bucket {
    int64_t sum = 0;
    int64_t samples = 0;
  };

  void EraseOld(int64_t now_ms);
  bool HasSamples() const { return oldest_time_ != -max_window_ms_; }

  std::vector<Bucket> buckets_;
  int64_t accumulated_count_ = 0;
  int64_t num_samples_ = 0;
  int64_t oldest_time_;
  int32_t oldest_index_ = 0;
  const float scale_;
  const int64_t max_window_ms_;
  int64_t current_window_ms_;
};
