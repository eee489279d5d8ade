#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ovix_receivers::media {

// What one category of FFmpeg's lines may write. A line that was written is not written
// again while it keeps coming: its repeats are counted and reported as one
// "<line> (repeated N times)" with the first line after kRepeatReportMs, or by flush. New
// lines get kLinesPerSecond slots a second; the first line after a full second, or flush,
// says how many were left out. Not thread-safe.
class FFmpegLineThrottle {
 public:
  static constexpr int kLinesPerSecond = 10;
  static constexpr int64_t kRepeatReportMs = 30000;
  // Lines whose repeats are counted at once; a line beyond them is written as new.
  static constexpr size_t kMaxCountedLines = 32;

  struct Output {
    int level;
    std::string text;
  };

  // Offers one line at `level` (the program's); what is to be written now is appended to `out`.
  void offer(int level, const std::string& text, int64_t now_ms, std::vector<Output>* out);
  // Appends every count held now and forgets the written lines, so that they are written
  // when they come again: for when the code that wrote them ends.
  void flush(std::vector<Output>* out);

 private:
  void report_repeats(std::vector<Output>* out);
  void report_left_out(std::vector<Output>* out);

  int64_t window_start_ms_ = 0;
  int lines_ = 0;
  uint64_t left_out_ = 0;
  int64_t repeats_since_ms_ = 0;
  std::map<std::pair<int, std::string>, uint64_t> repeats_;  // written lines: repeats since
};

}  // namespace ovix_receivers::media
