/*
 * Builds a libavfilter graph from a text description and moves frames through it from one source
 * filter to one sink filter. A build sets the graph, source and sink pointers only once parsing,
 * configuring and the endpoint lookup have all succeeded, so they are either all set or all null.
 * After that, frames are fed in and pulled out until the sink asks for more input; a flush marks
 * the end of input, and further pulls drain what the graph still holds.
 */
#include "media/filter_graph.h"

#include <cstring>

#include "common/log_helpers.h"
#include "media/av_error_log.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace ovix_receivers::media {

// The old graph goes first, so a failed build leaves nothing built rather than the previous graph.
bool FilterGraph::build(const std::string& description) {
  release();
  AVFilterGraph* graph = avfilter_graph_alloc();
  if (!graph) {
    log_at(names_.category, common::LogLevel::Error, "avfilter_graph_alloc failed");
    return false;
  }
  // The graph runs inline on its decoder's thread; no slice threads of its own.
  graph->nb_threads = 1;
  AVFilterInOut* inputs = nullptr;
  AVFilterInOut* outputs = nullptr;
  const int parsed = avfilter_graph_parse2(graph, description.c_str(), &inputs, &outputs);
  const bool unlinked = parsed >= 0 && (inputs || outputs);
  if (parsed < 0) {
    log_av_error(names_.category, names_.parse, parsed);
  } else if (unlinked) {
    log_at(names_.category, common::LogLevel::Error, names_.unlinked);
  }
  // The caller owns both lists after the parse, on success and failure alike. Freeing nulls the
  // pointers, which is why unlinked is worked out before.
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  if (parsed < 0 || unlinked) {
    avfilter_graph_free(&graph);
    return false;
  }
  const int configured = avfilter_graph_config(graph, nullptr);
  if (configured < 0) {
    log_av_error(names_.category, names_.configure, configured);
    avfilter_graph_free(&graph);
    return false;
  }
  // Nothing is attached to open ends here, so the description itself has to name the source and
  // sink filters.
  AVFilterContext* source = find_filter_by_name(graph, names_.source_type);
  AVFilterContext* sink = find_filter_by_name(graph, names_.sink_type);
  if (!source || !sink) {
    log_at(names_.category, common::LogLevel::Error, names_.endpoint);
    avfilter_graph_free(&graph);
    return false;
  }
  graph_ = graph;
  source_ = source;
  sink_ = sink;
  return true;
}

void FilterGraph::release() {
  // Freeing the graph also frees its filter contexts and nulls graph_; source_ and sink_ would
  // dangle if they were kept. A null graph_ is accepted.
  avfilter_graph_free(&graph_);
  source_ = nullptr;
  sink_ = nullptr;
}

bool FilterGraph::feed(AVFrame* frame) {
  // With KEEP_REF the source takes its own reference, so the caller still owns the frame and must
  // free it.
  const int result = av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
  if (result < 0) {
    log_av_error(names_.category, "av_buffersrc_add_frame_flags", result);
    return false;
  }
  return true;
}

int FilterGraph::pull(AVFrame** out) {
  AVFrame* frame = av_frame_alloc();
  if (!frame) {
    log_at(names_.category, common::LogLevel::Error, "av_frame_alloc failed");
    return 3;
  }
  const int result = av_buffersink_get_frame(sink_, frame);
  if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
    av_frame_free(&frame);
    return result == AVERROR_EOF ? 2 : 1;
  }
  if (result < 0) {
    log_av_error(names_.category, "av_buffersink_get_frame", result);
    av_frame_free(&frame);
    return 3;
  }
  *out = frame;
  return 0;
}

bool FilterGraph::flush() {
  if (!graph_) return false;
  // A null frame is libavfilter's end-of-stream mark.
  const int result = av_buffersrc_add_frame_flags(source_, nullptr, 0);
  if (result < 0) {
    log_av_error(names_.category, names_.flush, result);
    return false;
  }
  return true;
}

AVFilterContext* find_filter_by_name(AVFilterGraph* graph, const char* name) {
  if (!graph || !name) return nullptr;
  for (unsigned i = 0; i < graph->nb_filters; ++i) {
    AVFilterContext* context = graph->filters[i];
    if (context && context->filter && std::strcmp(context->filter->name, name) == 0) {
      return context;
    }
  }
  return nullptr;
}

bool describe_channel_layout(int channels, uint64_t mask, std::string* text) {
  if (channels <= 0 || !text) return false;
  AVChannelLayout layout{};
  if (mask == 0) {
    av_channel_layout_default(&layout, channels);
  } else if (av_channel_layout_from_mask(&layout, mask) < 0) {
    return false;
  }
  char buffer[128] = {};
  // A mask has to agree with the count: one with six channel bits beside channels = 2 gives
  // nb_channels 6 and is refused.
  const bool ok =
      layout.nb_channels == channels && av_channel_layout_describe(&layout, buffer, sizeof(buffer)) >= 0;
  av_channel_layout_uninit(&layout);
  if (ok) *text = buffer;
  return ok;
}

}  // namespace ovix_receivers::media
