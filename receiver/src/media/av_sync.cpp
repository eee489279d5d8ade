/*
 * Paces video against audio. Each clock keeps the offset between a pts and the monotonic time it
 * was set at, so it can be read at a later moment. compute_video_delay compares both clocks,
 * stretches or shrinks the gap since the last reported picture and tests it against frame_timer_.
 * The caller must report shown pictures through update_video_clock, or each one counts as the
 * first. One mutex guards the clocks and the timer.
 */
#include "media/av_sync.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "common/log_helpers.h"
#include "media/frame.h"

namespace ovix_receivers::media {

namespace {
constexpr const char* kCategory = "AVSync";
constexpr double kMinThreshold = 40000;
constexpr double kMaxThreshold = 100000;
constexpr double kDropBehind = -100000;
constexpr double kResyncBehind = 100000;
constexpr double kMaxWaitUs = 5000;
}  // namespace

AVSync::AVSync(bool enabled, NowFunction now) : enabled_(enabled), now_(std::move(now)) {}

double AVSync::now() const {
  if (now_) return now_();
  return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
}

double AVSync::read(const Clock& clock, double now) const {
  if (!clock.is_set) return std::numeric_limits<double>::quiet_NaN();
  // At speed 1.0 the last term vanishes and the clock runs on with time: pts 500000 set at 2000000
  // reads 510000 at 2010000.
  return now + clock.offset - (now - clock.set_time) * (1.0 - clock.speed);
}

void AVSync::set(Clock& clock, double pts, double now) {
  clock.pts = pts;
  clock.set_time = now;
  clock.offset = pts - now;
  clock.is_set = true;
}

void AVSync::update_audio_clock(int64_t pts) {
  if (!enabled_ || pts == kNoPts) return;
  std::lock_guard<std::mutex> lock(mutex_);
  set(audio_, static_cast<double>(pts), now());
}

void AVSync::update_video_clock(int64_t pts) {
  if (!enabled_ || pts == kNoPts) return;
  std::lock_guard<std::mutex> lock(mutex_);
  set(video_, static_cast<double>(pts), now());
}

bool AVSync::audio_clock_pts(int64_t* pts) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!audio_.is_set) return false;
  if (pts) *pts = static_cast<int64_t>(audio_.pts);
  return true;
}

int64_t AVSync::compute_video_delay(bool* drop, int64_t pts) {
  if (drop) *drop = false;
  if (!enabled_ || pts == kNoPts) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  const double current = now();
  if (!video_.is_set) {
    frame_timer_ = current;
    log_at(kCategory, common::LogLevel::Info, "video sync first frame: pts=%lld",
           static_cast<long long>(pts));
    return 0;
  }
  double delay = static_cast<double>(pts) - video_.pts;
  if (audio_.is_set) {
    const double diff = read(video_, current) - read(audio_, current);
    if (diff < kDropBehind) {
      if (drop) *drop = true;
      return 0;
    }
    // Drift within one picture gap, held to 40-100 ms, is left alone. A gap of 33333 gives a
    // threshold of 40000: at diff -50000 the delay becomes 0, at +50000 it grows to 53333.
    const double threshold = std::clamp(delay, kMinThreshold, kMaxThreshold);
    if (diff <= -threshold) {
      delay = std::max(0.0, delay + diff);
    } else if (diff >= threshold) {
      if (diff >= kMaxThreshold) {
        delay = delay > kMaxThreshold ? delay + kMaxThreshold : delay * 1.6;
      } else {
        const double magnitude = std::fabs(diff);
        delay = delay > magnitude ? delay + magnitude : delay * 1.6;
      }
    }
  }
  const double target = frame_timer_ + delay;
  if (target > current) {
    const double wait_ms = std::min(target - current, kMaxWaitUs) / 1000.0;
    if (wait_ms > 1) return static_cast<int64_t>(wait_ms);
  }
  // The timer advances by the delay, not to the current time, so small lateness is made up by
  // later pictures; only beyond 100 ms does it jump to now.
  frame_timer_ += delay;
  if (delay > 0 && current - frame_timer_ > kResyncBehind) frame_timer_ = current;
  return 0;
}

}  // namespace ovix_receivers::media
