/*
 * Converts audio blocks to the output sample format, rate and channel layout through an FFmpeg
 * filter graph. The methods here supply the audio-specific steps for FFFilterCommon: reducing a
 * frame to an input description, telling whether that already matches the output, building a graph
 * for it and describing what the graph returns. Several of them dereference output_format_, so it
 * must be set before they run.
 */
#include "media/ff_audio_filter.h"

#include "common/log_helpers.h"
#include "media/ffplay_def.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

namespace ovix_receivers::media {

namespace {

constexpr const char* kCategory = "FFAudioFilter";

const FilterGraphNames kNames = {
    kCategory,
    "parse audio filter graph",
    "audio filter graph has unlinked endpoints",
    "configure audio filter graph",
    "audio filter graph endpoint not found",
    "abuffer",
    "abuffersink",
    "flush audio filter source",
    "failed to create audio filter thread",
};

// The mask is valid only in native order; 0 marks other layouts, which are then known by their
// channel count alone.
uint64_t native_mask(const AVChannelLayout& layout) {
  return layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
}

}  // namespace

FFAudioFilter::FFAudioFilter() : FFFilterCommon(kNames) {}

FFAudioFilter::~FFAudioFilter() { close(); }

std::string FFAudioFilter::graph_description(int sample_format, int sample_rate, int channels,
                                             uint64_t channel_layout, const AudioFormat& output) {
  std::string in_layout;
  std::string out_layout;
  // An empty string is the failure result, here and for a sample format that has no FFmpeg name.
  if (!describe_channel_layout(channels, channel_layout, &in_layout) ||
      !describe_channel_layout(output.channels, output.channel_layout, &out_layout)) {
    log_at(kCategory, common::LogLevel::Error, "invalid audio channel layout");
    return {};
  }
  const char* in_name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(sample_format));
  const char* out_name =
      av_get_sample_fmt_name(static_cast<AVSampleFormat>(to_av_sample_format(output.sample_format)));
  if (!in_name || !out_name) return {};
  // The source's time base is microseconds, the unit of Frame pts. aformat only states what must
  // come out, and FFmpeg inserts the resampler when it configures the graph. For 44100 Hz in and
  // 48000 Hz out the text has sample_rate=44100 before [in] and sample_rates=48000 after it.
  return std::string("abuffer=time_base=1/") + std::to_string(1000000) +
         ":sample_rate=" + std::to_string(sample_rate) + ":sample_fmt=" + in_name +
         ":channel_layout=" + in_layout + "[in];[in]aformat=sample_fmts=" + out_name +
         ":sample_rates=" + std::to_string(output.sample_rate) + ":channel_layouts=" + out_layout +
         "[out];[out]abuffersink";
}

bool FFAudioFilter::build_graph(const InputDescription& input) {
  const std::string description = graph_description(input.format, input.sample_rate, input.channels,
                                                    input.channel_layout, *output_format_);
  return build_graph_from(input, description);
}

bool FFAudioFilter::describe_input(const Frame& frame, int type, InputDescription* input) const {
  // For an AVFrame the values are read from the block itself, not from the copies in Frame; plain
  // sample data has only the Frame's fields to go by.
  if (type == kHandleAvFrame) {
    const auto* av = static_cast<const AVFrame*>(frame.data.get());
    *input = {av->format, av->sample_rate, av->ch_layout.nb_channels, native_mask(av->ch_layout)};
  } else if (type == kHandleFrameData) {
    *input = {to_av_sample_format(frame.format), frame.sample_rate, frame.channels, frame.channel_layout};
  } else {
    return false;
  }
  // FFmpeg's code for no sample format is -1, so a negative format is refused along with a missing
  // rate or channel count.
  return input->format >= 0 && input->sample_rate > 0 && input->channels > 0;
}

bool FFAudioFilter::passes_through(const InputDescription& input) const {
  const AudioFormat& out = *output_format_;
  // An output mask of 0 accepts any layout with the right channel count. A set mask must match
  // exactly, so an input whose own mask is 0 then needs the graph even if its channel count fits.
  return input.format == to_av_sample_format(out.sample_format) && input.sample_rate == out.sample_rate &&
         input.channels == out.channels &&
         (out.channel_layout == 0 || out.channel_layout == input.channel_layout);
}

void FFAudioFilter::describe_output(const AVFrame& pulled, Frame& frame) const {
  // The resampler in the graph stamps its output in 1/sample-rate, whatever the
  // source's time base: bring the pts back to microseconds.
  const AVRational sink_base = av_buffersink_get_time_base(graph_.sink());
  // At a sink base of 1/48000, a pts of 48000 becomes 1000000.
  frame.pts =
      pulled.pts == AV_NOPTS_VALUE ? kNoPts : av_rescale_q(pulled.pts, sink_base, AVRational{1, 1000000});
  // Taken from the pulled block because resampling changes the sample count: 480 samples at 48000
  // Hz last 10000 microseconds.
  frame.duration = pulled.sample_rate > 0 ? av_rescale_q(pulled.nb_samples, AVRational{1, pulled.sample_rate},
                                                         AVRational{1, 1000000})
                                          : 0;
  frame.nb_samples = pulled.nb_samples;
  frame.sample_rate = pulled.sample_rate;
  frame.channels = pulled.ch_layout.nb_channels;
  frame.channel_layout = native_mask(pulled.ch_layout);
}

}  // namespace ovix_receivers::media
