#pragma once

#include <memory>
#include <string>
#include <thread>

#include "media/filter_graph.h"
#include "media/video_filter_base.h"

namespace ovix_receivers::media {

// Scales and converts decoded pictures to the owner's output format; pictures that
// already match (full-range 4:2:0 counts as 4:2:0) pass through without a graph.
class FFVideoFilter : public VideoFilterBase {
public:
    FFVideoFilter();
    ~FFVideoFilter() override;

    bool set_output_format(const VideoFormat* format) override;
    bool start(std::shared_ptr<CircularQueue<Frame>> input,
               std::shared_ptr<CircularQueue<Frame>> output) override;
    int process(Frame& frame) override;
    bool flush() override;
    void close() override;

    // The description text of a graph for this input and output (empty when the
    // target size is not positive or a format has no name).
    static std::string graph_description(int pixel_format, int width, int height,
                                         const VideoFormat& output);

    struct InputDescription {
        int format = -1;
        int width = 0;
        int height = 0;
    };

private:
    bool build_graph(const InputDescription& input);
    void release_graph();

    std::shared_ptr<CircularQueue<Frame>> input_queue_;
    std::shared_ptr<CircularQueue<Frame>> output_queue_;
    FilterGraph graph_;
    const VideoFormat* output_format_ = nullptr;
    InputDescription graph_input_;
    std::thread thread_;
    bool configured_ = false;
};

}  // namespace ovix_receivers::media
