#pragma once

#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "common/log_helpers.h"
#include "media/circular_queue.h"
#include "media/ffplay_def.h"
#include "media/filter_graph.h"
#include "media/filter_loop.h"
#include "media/frame.h"
#include "media/media_handle.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace ovix_receivers::media {

// The half both FFmpeg filters share: the output format, the filter thread with its
// queues and the graph built for one input description. `Base` is the filter
// interface, `Format` its output format, `Input` what a built graph was made for.
template <typename Base, typename Format, typename Input>
class FFFilterCommon : public Base {
 public:
  bool set_output_format(const Format* format) override {
    if (!format) return false;
    output_format_ = format;
    configured_ = true;
    return true;
  }

  bool start(std::shared_ptr<CircularQueue<Frame>> input,
             std::shared_ptr<CircularQueue<Frame>> output) override {
    if (static_cast<bool>(input) != static_cast<bool>(output) || !configured_ || thread_.joinable()) {
      return false;
    }
    input_queue_ = std::move(input);
    output_queue_ = std::move(output);
    if (!input_queue_) return true;
    try {
      thread_ = std::thread([this] { run_filter_loop(*this, *input_queue_, *output_queue_); });
    } catch (const std::system_error&) {
      log_at(graph_.names().category, common::LogLevel::Error, graph_.names().thread_failed);
      close();
      return false;
    }
    return true;
  }

  // Describes the frame; a frame that already matches the output passes unchanged,
  // one whose input the graph was not built for gets a new graph and is not fed.
  int process(Frame& frame) override {
    if (!configured_ || !output_format_) return FilterResult::failed;
    if (frame.data.has_data()) {
      Input input;
      const int type = frame.data.type_of();
      if (!describe_input(frame, type, &input)) return FilterResult::failed;
      if (passes_through(input)) {
        release_graph();
        return FilterResult::ready;
      }
      if (!graph_.built() || !(input == graph_input_)) {
        release_graph();
        return build_graph(input) ? FilterResult::rebuilt : FilterResult::failed;
      }
      if (!feed_graph(frame, type)) return FilterResult::failed;
    } else if (!graph_.built()) {
      return FilterResult::needs_input;
    }

    AVFrame* pulled = nullptr;
    const int result = graph_.pull(&pulled);
    if (result != 0) return result;
    describe_output(*pulled, frame);
    frame.format = FormatCode{pulled->format, kFormatKindFFmpeg};
    frame.data.reset(pulled, kHandleAvFrame, release_av_frame);
    return FilterResult::ready;
  }

  bool flush() override {
    if (!configured_) return false;
    return graph_.flush();
  }

  void close() override {
    if (thread_.joinable()) thread_.join();
    release_graph();
    input_queue_.reset();
    output_queue_.reset();
    output_format_ = nullptr;
    configured_ = false;
  }

 protected:
  explicit FFFilterCommon(const FilterGraphNames& names) : graph_(names) {}

  bool build_graph_from(const Input& input, const std::string& description) {
    if (description.empty() || !graph_.build(description)) return false;
    graph_input_ = input;
    return true;
  }

  void release_graph() {
    graph_.release();
    graph_input_ = Input();
  }

  // Feeds the frame's picture or sound to the built graph (a plain frame through a
  // temporary AVFrame) and empties the frame; false when it could not be fed.
  bool feed_graph(Frame& frame, int type) {
    AVFrame* temporary = nullptr;
    AVFrame* feed = nullptr;
    if (type == kHandleAvFrame) {
      feed = static_cast<AVFrame*>(frame.data.get());
    } else {
      temporary = frame_to_avframe(frame);
      if (!temporary) return false;
      feed = temporary;
    }
    const bool fed = graph_.feed(feed);
    av_frame_free(&temporary);
    if (!fed) return false;
    frame = Frame();
    return true;
  }

  // The input a frame of `type` describes; false when the frame is unusable.
  virtual bool describe_input(const Frame& frame, int type, Input* input) const = 0;
  // True when frames of this input already have the output format.
  virtual bool passes_through(const Input& input) const = 0;
  // Builds the graph for this input and output format.
  virtual bool build_graph(const Input& input) = 0;
  // Times and sizes of a filtered frame (format and data are set by the caller).
  virtual void describe_output(const AVFrame& pulled, Frame& frame) const = 0;

  std::shared_ptr<CircularQueue<Frame>> input_queue_;
  std::shared_ptr<CircularQueue<Frame>> output_queue_;
  FilterGraph graph_;
  const Format* output_format_ = nullptr;
  Input graph_input_;
  std::thread thread_;
  bool configured_ = false;
};

}  // namespace ovix_receivers::media
