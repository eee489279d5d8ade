#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/audio_filter_base.h"
#include "media/ff_filter_common.h"

namespace ovix_receivers::media {

// What a built graph was made for.
struct FFAudioFilterInput {
  int format = -1;
  int sample_rate = 0;
  int channels = 0;
  uint64_t channel_layout = 0;
  bool operator==(const FFAudioFilterInput& other) const {
    return format == other.format && sample_rate == other.sample_rate && channels == other.channels &&
           channel_layout == other.channel_layout;
  }
};

// Resamples and converts decoded audio to the owner's output format; frames that
// already match pass through without a graph.
class FFAudioFilter : public FFFilterCommon<AudioFilterBase, AudioFormat, FFAudioFilterInput> {
 public:
  using InputDescription = FFAudioFilterInput;

  FFAudioFilter();
  ~FFAudioFilter() override;

  // The description text of a graph for this input and output (empty when they
  // cannot be described).
  static std::string graph_description(int sample_format, int sample_rate, int channels,
                                       uint64_t channel_layout, const AudioFormat& output);

 private:
  bool describe_input(const Frame& frame, int type, InputDescription* input) const override;
  bool passes_through(const InputDescription& input) const override;
  bool build_graph(const InputDescription& input) override;
  void describe_output(const AVFrame& pulled, Frame& frame) const override;
};

}  // namespace ovix_receivers::media
