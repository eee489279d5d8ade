#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/circular_queue.h"
#include "media/frame.h"

struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;

namespace ovix_receivers::media {

// Texts that differ between the audio and the video graph.
struct FilterGraphNames {
  const char* category;       // logger category
  const char* parse;          // "parse audio filter graph"
  const char* unlinked;       // "audio filter graph has unlinked endpoints"
  const char* configure;      // "configure audio filter graph"
  const char* endpoint;       // "audio filter graph endpoint not found"
  const char* source_type;    // "abuffer"
  const char* sink_type;      // "abuffersink"
  const char* flush;          // "flush audio filter source"
  const char* thread_failed;  // "failed to create audio filter thread"
};

// One built libavfilter graph with its source and sink; the shared half of both filters.
class FilterGraph {
 public:
  explicit FilterGraph(const FilterGraphNames& names) : names_(names) {}
  ~FilterGraph() { release(); }
  FilterGraph(const FilterGraph&) = delete;
  FilterGraph& operator=(const FilterGraph&) = delete;

  bool build(const std::string& description);
  void release();
  bool built() const { return graph_ != nullptr; }

  // Feeds a frame by reference; false (logged) when the source refuses it.
  bool feed(AVFrame* frame);
  // Pulls one frame: 0 with *out set, 1 needs input, 2 ended, 3 failed (logged).
  int pull(AVFrame** out);
  // Sends the end of input; false (logged) when the source refuses it.
  bool flush();

  AVFilterContext* sink() const { return sink_; }
  const FilterGraphNames& names() const { return names_; }

 private:
  const FilterGraphNames& names_;
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
};

// First filter of the graph, in the graph's order, whose type is named `name`.
AVFilterContext* find_filter_by_name(AVFilterGraph* graph, const char* name);

// Layout text ("stereo", "5.1") for a channel count and mask (0 = default layout).
bool describe_channel_layout(int channels, uint64_t mask, std::string* text);

}  // namespace ovix_receivers::media
