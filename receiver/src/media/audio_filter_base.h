#pragma once

#include <memory>

#include "media/circular_queue.h"
#include "media/frame.h"
#include "media/media_formats.h"

namespace ovix_receivers::media {

// Results of a filter's process call.
struct FilterResult {
    static constexpr int ready = 0;         // a frame is in the Frame
    static constexpr int needs_input = 1;   // the graph wants more input
    static constexpr int ended = 2;         // the graph gave its last frame after flush
    static constexpr int failed = 3;        // not configured, unusable input or FFmpeg error
    static constexpr int rebuilt = 4;       // graph (re)built for this frame; it was not fed
};

class AudioFilterBase {
public:
    virtual ~AudioFilterBase() = default;
    virtual bool set_output_format(const AudioFormat* format) = 0;
    virtual bool start(std::shared_ptr<CircularQueue<Frame>> input,
                       std::shared_ptr<CircularQueue<Frame>> output) = 0;
    virtual int process(Frame& frame) = 0;
    virtual bool flush() = 0;
    virtual void close() = 0;
};

}  // namespace ovix_receivers::media
