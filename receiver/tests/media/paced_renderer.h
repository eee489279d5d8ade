#pragma once
// A renderer that finishes each present on the next refresh of a display of a given rate,
// as a buffer swap that waits for the vertical blank does, and records for every picture
// the time from its push to the end of its present. The push time travels in the first
// eight bytes of the luma plane (stamp_push_time).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "media/output/i_video_rander.h"

namespace media_test {

inline int64_t steady_now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline void stamp_push_time(uint8_t* luma, int64_t push_us) { std::memcpy(luma, &push_us, 8); }

struct PresentSample {
  int64_t presented_us;
  int64_t latency_us;
};

class PacedRenderer : public ovix_receivers::media::output::IVideoRander {
 public:
  explicit PacedRenderer(double refresh_hz)
      : period_us_(static_cast<int64_t>(1e6 / refresh_hz)), origin_us_(steady_now_us()) {}

  int64_t period_us() const { return period_us_; }
  // The moment of a refresh; the others follow every period_us.
  int64_t origin_us() const { return origin_us_; }

  // The next present first blocks the GUI thread this long (a stalled window system).
  void stall_next_present(int ms) { stall_ms_ = ms; }

  void present(const ovix_receivers::media::output::RenderFrame& frame) override {
    if (const int stall = stall_ms_.exchange(0); stall > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(stall));
    }
    const int64_t now = steady_now_us();
    const int64_t refresh = origin_us_ + ((now - origin_us_) / period_us_ + 1) * period_us_;
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::microseconds(refresh)));
    const int64_t done = steady_now_us();
    int64_t pushed = done;
    if (frame.planes[0] && frame.strides[0] >= 8) std::memcpy(&pushed, frame.planes[0], 8);
    std::lock_guard<std::mutex> lock(mutex_);
    samples_.push_back({done, done - pushed});
    presented_.notify_all();
  }
  void set_cursor_position(int16_t, int16_t) override {}
  void set_cursor_image(const void*, size_t) override {}
  void show_cursor() override {}
  void hide_cursor() override {}

  std::vector<PresentSample> samples() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_;
  }

  // Waits until `count` presents have ended or `limit` has passed; whether they have.
  bool wait_presented(size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return presented_.wait_for(lock, limit, [&] { return samples_.size() >= count; });
  }

  // The latencies of the presents that ended in [from_us, to_us), sorted.
  std::vector<int64_t> latencies_between(int64_t from_us, int64_t to_us) const {
    std::vector<int64_t> out;
    for (const PresentSample& s : samples()) {
      if (s.presented_us >= from_us && s.presented_us < to_us) out.push_back(s.latency_us);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  const int64_t period_us_;
  const int64_t origin_us_;
  std::atomic<int> stall_ms_{0};
  mutable std::mutex mutex_;
  mutable std::condition_variable presented_;
  std::vector<PresentSample> samples_;
};

// The value below which `share` (0..1) of the sorted values lie; 0 for none.
inline int64_t percentile(const std::vector<int64_t>& sorted, double share) {
  if (sorted.empty()) return 0;
  const size_t index = std::min(sorted.size() - 1, static_cast<size_t>(share * sorted.size()));
  return sorted[index];
}

}  // namespace media_test
