#pragma once

#include <memory>
#include <string>

#include "media/ff_filter_common.h"
#include "media/video_filter_base.h"

namespace ovix_receivers::media {

// What a built graph was made for.
struct FFVideoFilterInput {
  int format = -1;
  int width = 0;
  int height = 0;
  bool operator==(const FFVideoFilterInput& other) const {
    return format == other.format && width == other.width && height == other.height;
  }
};

// Scales and converts decoded pictures to the owner's output format; pictures that
// already match (full-range 4:2:0 counts as 4:2:0) pass through without a graph.
class FFVideoFilter : public FFFilterCommon<VideoFilterBase, VideoFormat, FFVideoFilterInput> {
 public:
  using InputDescription = FFVideoFilterInput;

  FFVideoFilter();
  ~FFVideoFilter() override;

  // The description text of a graph for this input and output (empty when the
  // target size is not positive or a format has no name).
  static std::string graph_description(int pixel_format, int width, int height, const VideoFormat& output);

 private:
  bool describe_input(const Frame& frame, int type, InputDescription* input) const override;
  bool passes_through(const InputDescription& input) const override;
  bool build_graph(const InputDescription& input) override;
  void describe_output(const AVFrame& pulled, Frame& frame) const override;
};

}  // namespace ovix_receivers::media
