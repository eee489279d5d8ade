#pragma once

#include <memory>

#include "media/decoder_bases.h"
#include "media/ff_decoder_common.h"

namespace ovix_receivers::media {

// Decodes one player's audio on its own thread; waits on a full frame queue so no
// block is lost between decoder and output.
class FFAudioDecoder : public FFDecoderCommon<AudioDecoderBase, AudioFilterBase> {
 public:
  FFAudioDecoder();
  ~FFAudioDecoder() override;

  bool open(const CodecParams& codec, const AudioFormat* format, AudioFilterBase* filter,
            std::shared_ptr<CircularQueue<Packet>> packets,
            std::shared_ptr<CircularQueue<Frame>> frames) override;
  void close() override;

 private:
  static bool handle_frame(void* owner, AVFrame* frame);
};

}  // namespace ovix_receivers::media
