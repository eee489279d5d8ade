#pragma once

#include "media/frame.h"

namespace ovix_receivers::media {

// Results of a filter's process call, audio and video alike.
struct FilterResult {
  static constexpr int ready = 0;        // a frame is in the Frame
  static constexpr int needs_input = 1;  // the graph wants more input
  static constexpr int ended = 2;        // the graph gave its last frame after flush
  static constexpr int failed = 3;       // not configured, unusable input or FFmpeg error
  static constexpr int rebuilt = 4;      // graph (re)built for this frame; it was not fed
};

// Runs process and, when the call only (re)built the graph, feeds the same frame
// once more, so the frame whose new format caused the build is not lost.
template <typename Filter>
int process_refeeding(Filter& filter, Frame& frame) {
  const int result = filter.process(frame);
  if (result != FilterResult::rebuilt) {
    return result;
  }
  return filter.process(frame);
}

}  // namespace ovix_receivers::media
