#pragma once

#include <cstdint>
#include <functional>

#include "media/ffmpeg_line_throttle.h"

namespace ovix_receivers::media {

// Carries FFmpeg's own log lines into the program's category logger instead of stderr:
// warnings and above, under the category of the decoder that wrote them (FFmpeg's other
// contexts under "FFmpeg"). The fragments of a line are joined up to its newline; a line
// that keeps coming is written once and then counted (FFmpegLineThrottle); a category
// writes at most kLinesPerSecond new lines a second.
class FFmpegLogRouter {
 public:
  static constexpr int kLinesPerSecond = FFmpegLineThrottle::kLinesPerSecond;

  // Installs the callback; later calls do nothing.
  static void install();

  // Writes the counts every category holds (repeats, lines left out) and forgets its
  // written lines: a player calls it as it closes, so that a fault repeated to the end of a
  // cast is reported with its count. Counts of another player's lines are written early.
  static void flush();

  // For tests: the clock of the budget and the repeat counts (monotonic ms; empty: steady
  // clock), and both forgotten.
  static void set_clock(std::function<int64_t()> now_ms);
  static void reset();

  // The program level for an FFmpeg level; -1 when the line is not carried.
  static int map_level(int av_level);
  // The category for FFmpeg's context argument of av_log.
  static const char* category_for(void* av_context);
};

}  // namespace ovix_receivers::media
