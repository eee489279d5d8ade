/*
 * Turns a picture's format and size into the text of a libavfilter graph that scales and converts
 * it to output_format_. describe_input reads those facts from an FFmpeg frame or an own raw frame,
 * passes_through tells whether they already fit, and build_graph hands the text to the shared
 * base. describe_output carries timing and size back from the filtered picture. Times are
 * microseconds from end to end, since the source is declared with a 1/1000000 time base.
 */
#include "media/ff_video_filter.h"

#include "common/log_helpers.h"
#include "media/ffplay_def.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

namespace ovix_receivers::media {

namespace {

constexpr const char* kCategory = "FFVideoFilter";

// These strings are matched to the fields by position, so their order matters.
const FilterGraphNames kNames = {
    kCategory,
    "parse video filter graph",
    "video filter graph has unlinked endpoints",
    "configure video filter graph",
    "video filter graph endpoint not found",
    "buffer",
    "buffersink",
    "flush video filter source",
    "failed to create video filter thread",
};

// Full-range 4:2:0 has the planes of YUV420P; the renderer reads the range from the
// picture, so converting it on the CPU would only cost time.
bool same_pixel_layout(int input, int output) {
  // The match is one-way: a limited-range input for a full-range output does not pass.
  if (input == output) return true;
  return input == AV_PIX_FMT_YUVJ420P && output == AV_PIX_FMT_YUV420P;
}

#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
int64_t frame_duration(const AVFrame* frame) { return frame->duration; }
#else
int64_t frame_duration(const AVFrame* frame) { return frame->pkt_duration; }
#endif

}  // namespace

FFVideoFilter::FFVideoFilter() : FFFilterCommon(kNames) {}

FFVideoFilter::~FFVideoFilter() { close(); }

std::string FFVideoFilter::graph_description(int pixel_format, int width, int height,
                                             const VideoFormat& output) {
  // A size of zero or less keeps the input's, per side: 1920x1080 with an output of 0x720 becomes
  // 1920x720, without regard to the aspect ratio.
  const int target_width = output.width > 0 ? output.width : width;
  const int target_height = output.height > 0 ? output.height : height;
  if (target_width <= 0 || target_height <= 0) return {};
  const char* in_name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(pixel_format));
  const char* out_name =
      av_get_pix_fmt_name(static_cast<AVPixelFormat>(to_av_pixel_format(output.pixel_format)));
  if (!in_name || !out_name) return {};
  // Each piece ends by opening the next filter's input label, so the scale step can be left out
  // without breaking the chain: in, then scaled if present, then out.
  std::string description = "buffer@source=video_size=" + std::to_string(width) + "x" +
                            std::to_string(height) + ":pix_fmt=" + in_name + ":time_base=1/" +
                            std::to_string(1000000) + ":pixel_aspect=1/1[in];[in]";
  if (target_width != width || target_height != height) {
    description += "scale=w=" + std::to_string(target_width) + ":h=" + std::to_string(target_height) +
                   "[scaled];[scaled]";
  }
  description += std::string("format=pix_fmts=") + out_name + "[out];[out]buffersink@sink";
  return description;
}

bool FFVideoFilter::build_graph(const InputDescription& input) {
  const std::string description = graph_description(input.format, input.width, input.height, *output_format_);
  return build_graph_from(input, description);
}

bool FFVideoFilter::describe_input(const Frame& frame, int type, InputDescription* input) const {
  if (type == kHandleAvFrame) {
    const auto* av = static_cast<const AVFrame*>(frame.data.get());
    *input = {av->format, av->width, av->height};
  } else if (type == kHandleFrameData) {
    *input = {to_av_pixel_format(frame.format), frame.width, frame.height};
  } else {
    return false;
  }
  // An own format without an FFmpeg counterpart arrives as AV_PIX_FMT_NONE, which is negative, and
  // is refused here.
  return input->format >= 0 && input->width > 0 && input->height > 0;
}

bool FFVideoFilter::passes_through(const InputDescription& input) const {
  const VideoFormat& out = *output_format_;
  return same_pixel_layout(input.format, to_av_pixel_format(out.pixel_format)) &&
         (out.width <= 0 || out.width == input.width) && (out.height <= 0 || out.height == input.height);
}

void FFVideoFilter::describe_output(const AVFrame& pulled, Frame& frame) const {
  // The pts is taken over unscaled, while the duration is converted from the sink's time base and
  // becomes 0 when that base is unusable.
  const AVRational base = av_buffersink_get_time_base(graph_.sink());
  frame.pts = pulled.pts == AV_NOPTS_VALUE ? kNoPts : pulled.pts;
  frame.duration =
      base.num > 0 && base.den > 0 ? av_rescale_q(frame_duration(&pulled), base, AVRational{1, 1000000}) : 0;
  frame.width = pulled.width;
  frame.height = pulled.height;
}

}  // namespace ovix_receivers::media
