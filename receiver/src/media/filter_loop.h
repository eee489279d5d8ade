#pragma once

#include "media/circular_queue.h"
#include "media/filter_result.h"
#include "media/frame.h"

namespace ovix_receivers::media {

// The filter thread: pops, filters and pushes until the input ends; on a finished input
// the graph is flushed and the output finished.
template <typename Filter>
void run_filter_loop(Filter& filter, CircularQueue<Frame>& input, CircularQueue<Frame>& output) {
  Frame frame;
  int popped;
  while ((popped = input.pop(frame)) == QueueResult::ok) {
    int result = process_refeeding(filter, frame);
    while (result == FilterResult::ready) {
      if (output.push(frame) != QueueResult::ok) return;
      result = filter.process(frame);
    }
    if (result < FilterResult::needs_input || result > FilterResult::rebuilt ||
        result == FilterResult::failed) {
      return;
    }
    frame = Frame();
  }
  if (popped != QueueResult::finished) return;
  if (filter.flush()) {
    Frame drained;
    while (filter.process(drained) == FilterResult::ready) {
      if (output.push(drained) != QueueResult::ok) break;
    }
  }
  output.finish();
}

}  // namespace ovix_receivers::media
