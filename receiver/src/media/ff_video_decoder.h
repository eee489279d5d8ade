#pragma once

#include <memory>

#include "media/decoder_bases.h"
#include "media/ff_decoder_common.h"

struct AVBufferRef;

namespace ovix_receivers::media {

// Decodes one player's video on its own thread, in software or through FFmpeg's
// VAAPI device; never waits on output: a full frame queue loses its oldest picture.
class FFVideoDecoder : public FFDecoderCommon<VideoDecoderBase, VideoFilterBase> {
public:
    FFVideoDecoder();
    ~FFVideoDecoder() override;

    bool open(const CodecParams& codec, VideoFormat* format, VideoFilterBase* filter,
              int decoder_mode, std::shared_ptr<CircularQueue<Packet>> packets,
              std::shared_ptr<CircularQueue<Frame>> frames) override;
    void close() override;

    bool hardware_active() const { return hw_active_ != 0; }

private:
    bool initialize_hardware_context(AVCodecContext* context, const AVCodec* decoder);
    static bool handle_frame(void* owner, AVFrame* frame);
    bool offer(Frame& frame);
    bool transfer_hw_frame(AVFrame** frame);

    AVBufferRef* hw_device_ = nullptr;
    int hw_active_ = 0;
};

}  // namespace ovix_receivers::media
