/*
 * Abstract audio stage that turns decoded frames into a chosen output format between an input and
 * an output queue, so that decoders can hold a filter by pointer without knowing its
 * implementation.
 */
#pragma once

#include <memory>

#include "media/circular_queue.h"
#include "media/filter_result.h"
#include "media/frame.h"
#include "media/media_formats.h"

namespace ovix_receivers::media {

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
