#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "media/audio_filter_base.h"
#include "media/filter_graph.h"

namespace ovix_receivers::media {

// Resamples and converts decoded audio to the owner's output format; frames that
// already match pass through without a graph.
class FFAudioFilter : public AudioFilterBase {
public:
    FFAudioFilter();
    ~FFAudioFilter() override;

    bool set_output_format(const AudioFormat* format) override;
    bool start(std::shared_ptr<CircularQueue<Frame>> input,
               std::shared_ptr<CircularQueue<Frame>> output) override;
    int process(Frame& frame) override;
    bool flush() override;
    void close() override;

    // The description text of a graph for this input and output (empty when they
    // cannot be described).
    static std::string graph_description(int sample_format, int sample_rate, int channels,
                                         uint64_t channel_layout, const AudioFormat& output);

    struct InputDescription {
        int format = -1;
        int sample_rate = 0;
        int channels = 0;
        uint64_t channel_layout = 0;
    };

private:
    bool build_graph(const InputDescription& input);
    void release_graph();

    std::shared_ptr<CircularQueue<Frame>> input_queue_;
    std::shared_ptr<CircularQueue<Frame>> output_queue_;
    FilterGraph graph_;
    const AudioFormat* output_format_ = nullptr;
    InputDescription graph_input_;
    std::thread thread_;
    bool configured_ = false;
};

}  // namespace ovix_receivers::media
