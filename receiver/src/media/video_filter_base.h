#pragma once

#include <memory>

#include "media/audio_filter_base.h"
#include "media/circular_queue.h"
#include "media/frame.h"
#include "media/media_formats.h"

namespace ovix_receivers::media {

class VideoFilterBase {
public:
    virtual ~VideoFilterBase() = default;
    virtual bool set_output_format(const VideoFormat* format) = 0;
    virtual bool start(std::shared_ptr<CircularQueue<Frame>> input,
                       std::shared_ptr<CircularQueue<Frame>> output) = 0;
    virtual int process(Frame& frame) = 0;
    virtual bool flush() = 0;
    virtual void close() = 0;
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
