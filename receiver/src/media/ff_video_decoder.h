#pragma once

#include <atomic>
#include <memory>

#include "media/decoder_bases.h"
#include "media/ff_decoder_common.h"
#include "media/key_frame_gate.h"
#include "media/parameter_sets.h"

struct AVBufferRef;

namespace ovix_receivers::media {

class KeyFrameRequester;

// Decodes one player's video on its own thread, in software or through FFmpeg's
// VAAPI device; never waits on output: a full frame queue loses its oldest picture.
class FFVideoDecoder : public FFDecoderCommon<VideoDecoderBase, VideoFilterBase> {
 public:
  FFVideoDecoder();
  ~FFVideoDecoder() override;

  bool open(const CodecParams& codec, VideoFormat* format, VideoFilterBase* filter, int decoder_mode,
            std::shared_ptr<CircularQueue<Packet>> packets,
            std::shared_ptr<CircularQueue<Frame>> frames) override;
  void close() override;

  // The player's way to ask the sender for a key frame when decoding has to start over
  // (set before open; it outlives the decoding thread). Unset: nobody is asked.
  void set_key_frame_requester(KeyFrameRequester* requester) { requester_ = requester; }

  bool hardware_active() const { return hw_active_ != 0; }
  // Slice threads FFmpeg decodes with (set at open).
  int decoding_threads() const { return threads_; }

  // Slice threads for a machine with `cores` cores: one per core, at most kMaxThreads.
  static constexpr int kMaxThreads = 8;
  static int thread_count_for(unsigned cores);

 protected:
  // Sets up the device's decoding on the context; false leaves the context to software.
  virtual bool initialize_hardware_context(AVCodecContext* context, const AVCodec* decoder);

 private:
  static bool handle_frame(void* owner, AVFrame* frame);
  static PacketGate check_packet(void* owner, AVCodecContext** context, const AVPacket* packet);
  void give_up_hardware(AVCodecContext** context);
  bool switch_to_software(AVCodecContext** context);
  bool offer(Frame& frame);
  bool transfer_hw_frame(AVFrame** frame);

  AVBufferRef* hw_device_ = nullptr;
  std::atomic<int> hw_active_{0};
  int threads_ = 0;
  CodecParams codec_;  // for a software context after a failed transfer
  bool hevc_ = false;
  KeyFrameRequester* requester_ = nullptr;
  bool software_pending_ = false;  // decoding thread only, like the gate and the sets
  KeyFrameGate key_frame_gate_;
  ParameterSets parameter_sets_;  // the in-band ones, for a software context
};

}  // namespace ovix_receivers::media
