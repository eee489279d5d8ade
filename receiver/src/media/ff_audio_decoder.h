#pragma once

#include <memory>
#include <thread>

#include "media/decoder_bases.h"

struct AVCodecContext;
struct AVFrame;

namespace ovix_receivers::media {

// Decodes one player's audio on its own thread; waits on a full frame queue so no
// block is lost between decoder and output.
class FFAudioDecoder : public AudioDecoderBase {
public:
    FFAudioDecoder() = default;
    ~FFAudioDecoder() override;

    bool open(const CodecParams& codec, const AudioFormat* format, AudioFilterBase* filter,
              std::shared_ptr<CircularQueue<Packet>> packets,
              std::shared_ptr<CircularQueue<Frame>> frames) override;
    void close() override;

private:
    bool start_thread();
    void decode_loop();
    static bool handle_frame(void* owner, AVFrame* frame);

    std::shared_ptr<CircularQueue<Packet>> packets_;
    std::shared_ptr<CircularQueue<Frame>> frames_;
    AudioFilterBase* filter_ = nullptr;
    AVCodecContext* context_ = nullptr;
    std::thread thread_;
    bool opened_ = false;
};

}  // namespace ovix_receivers::media
