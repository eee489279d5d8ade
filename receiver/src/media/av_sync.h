#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace ovix_receivers::media {

// A player's A/V clock: audio is the master and pictures are shown, held or dropped to
// follow it. Disabled, it answers every question with "now" and ignores updates.
class AVSync {
 public:
  using NowFunction = std::function<double()>;  // monotonic time in microseconds

  explicit AVSync(bool enabled, NowFunction now = {});

  void update_audio_clock(int64_t pts);
  void update_video_clock(int64_t pts);
  // Milliseconds to wait before asking again; 0 = show now, or drop when *drop is set.
  int64_t compute_video_delay(bool* drop, int64_t pts);

  bool enabled() const { return enabled_; }
  // The last audio pts set, for diagnostics; false while the audio clock is unset.
  bool audio_clock_pts(int64_t* pts);

 private:
  struct Clock {
    double pts = 0;
    double offset = 0;
    double set_time = 0;
    double speed = 1.0;
    bool is_set = false;
  };

  double now() const;
  double read(const Clock& clock, double now) const;
  static void set(Clock& clock, double pts, double now);

  const bool enabled_;
  NowFunction now_;
  std::mutex mutex_;
  Clock audio_;
  Clock video_;
  double frame_timer_ = 0;
};

}  // namespace ovix_receivers::media
