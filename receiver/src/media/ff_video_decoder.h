#pragma once

#include <memory>
#include <thread>

#include "media/decoder_bases.h"

struct AVBufferRef;
struct AVCodec;
struct AVCodecContext;
struct AVFrame;

namespace ovix_receivers::media {

// Decodes one player's video on its own thread, in software or through FFmpeg's
// VAAPI device; never waits on output: a full frame queue loses its oldest picture.
class FFVideoDecoder : public VideoDecoderBase {
public:
    FFVideoDecoder() = default;
    ~FFVideoDecoder() override;

    bool open(const CodecParams& codec, VideoFormat* format, VideoFilterBase* filter,
              int decoder_mode, std::shared_ptr<CircularQueue<Packet>> packets,
              std::shared_ptr<CircularQueue<Frame>> frames) override;
    void close() override;

    bool hardware_active() const { return hw_active_ != 0; }

private:
    bool initialize_hardware_context(AVCodecContext* context, const AVCodec* decoder);
    bool start_thread();
    void decode_loop();
    static bool handle_frame(void* owner, AVFrame* frame);
    bool offer(Frame& frame);
    bool transfer_hw_frame(AVFrame** frame);

    AVBufferRef* hw_device_ = nullptr;
    int hw_active_ = 0;
    std::shared_ptr<CircularQueue<Packet>> packets_;
    std::shared_ptr<CircularQueue<Frame>> frames_;
    VideoFilterBase* filter_ = nullptr;
    AVCodecContext* context_ = nullptr;
    std::thread thread_;
    bool opened_ = false;
};

}  // namespace ovix_receivers::media
