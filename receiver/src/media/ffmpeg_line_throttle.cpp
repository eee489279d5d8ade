/*
 * Decides which log lines are written now and which are only counted. A line passes the repeat
 * check first, so a known repeat uses no slot of the one-second window; only new lines compete for
 * those.
 */
#include "media/ffmpeg_line_throttle.h"

#include "common/log_level.h"

namespace ovix_receivers::media {

void FFmpegLineThrottle::offer(int level, const std::string& text, int64_t now_ms, std::vector<Output>* out) {
  if (repeats_.empty()) {
    repeats_since_ms_ = now_ms;
  } else if (now_ms - repeats_since_ms_ >= kRepeatReportMs) {
    report_repeats(out);
    repeats_since_ms_ = now_ms;
  }
  // The level is part of the key: the same text at another level counts as new.
  const auto key = std::make_pair(level, text);
  const auto repeat = repeats_.find(key);
  if (repeat != repeats_.end()) {
    ++repeat->second;
    return;
  }

  if (lines_ == 0 || now_ms - window_start_ms_ >= 1000) {
    report_left_out(out);
    window_start_ms_ = now_ms;
    lines_ = 0;
  }
  if (lines_ >= kLinesPerSecond) {
    ++left_out_;
    return;
  }
  ++lines_;
  // A line left out above never gets here, so it is tried as new when it returns.
  if (repeats_.size() < kMaxCountedLines) repeats_.emplace(key, 0);
  out->push_back({level, text});
}

void FFmpegLineThrottle::flush(std::vector<Output>* out) {
  report_repeats(out);
  // report_repeats keeps reported lines with a zero count, so they must be cleared separately.
  repeats_.clear();
  report_left_out(out);
}

void FFmpegLineThrottle::report_left_out(std::vector<Output>* out) {
  if (left_out_ == 0) return;
  out->push_back({static_cast<int>(common::LogLevel::Warn),
                  std::to_string(left_out_) + " more FFmpeg messages were left out"});
  left_out_ = 0;
}

// Lines that came again are reported with their count and counted anew; the others are
// forgotten, so that they are written when they come back.
void FFmpegLineThrottle::report_repeats(std::vector<Output>* out) {
  for (auto it = repeats_.begin(); it != repeats_.end();) {
    if (it->second == 0) {
      it = repeats_.erase(it);
      continue;
    }
    out->push_back(
        {it->first.first, it->first.second + " (repeated " + std::to_string(it->second) + " times)"});
    it->second = 0;
    ++it;
  }
}

}  // namespace ovix_receivers::media
