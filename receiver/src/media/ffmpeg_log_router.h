#pragma once

#include <cstdint>
#include <functional>

namespace ovix_receivers::media {

// Carries FFmpeg's own log lines into the program's category logger instead of stderr:
// warnings and above, under the category of the decoder that wrote them (FFmpeg's other
// contexts under "FFmpeg"). A category writes at most kLinesPerSecond of them a second;
// the next line after a quiet spell says how many were left out.
class FFmpegLogRouter {
 public:
  static constexpr int kLinesPerSecond = 10;

  // Installs the callback; later calls do nothing.
  static void install();

  // For tests: the clock of the per-second budget (monotonic ms; empty: steady clock),
  // and the budgets forgotten.
  static void set_clock(std::function<int64_t()> now_ms);
  static void reset();

  // The program level for an FFmpeg level; -1 when the line is not carried.
  static int map_level(int av_level);
  // The category for FFmpeg's context argument of av_log.
  static const char* category_for(void* av_context);
};

}  // namespace ovix_receivers::media
