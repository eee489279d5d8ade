#pragma once

#include <memory>
#include <system_error>
#include <thread>

#include "common/log_helpers.h"
#include "media/audio_filter_base.h"
#include "media/circular_queue.h"
#include "media/decoder_loop.h"
#include "media/ffmpeg_log_router.h"
#include "media/ffplay_def.h"
#include "media/filter_result.h"
#include "media/frame.h"
#include "media/packet.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace ovix_receivers::media {

// The half both FFmpeg decoders share: finding the codec, the decoding thread with
// its queues and context, and passing decoded frames through the optional filter.
// `Base` is the decoder interface, `Filter` the filter interface it takes.
template <typename Base, typename Filter>
class FFDecoderCommon : public Base {
 protected:
  // `kind` is "audio" or "video" for the log texts.
  FFDecoderCommon(const char* category, const char* kind) : category_(category), kind_(kind) {}

  // A decoder context for the codec, with *decoder set; null (logged) when the
  // codec has no decoder or the context cannot be made.
  AVCodecContext* alloc_context(const CodecParams& codec, const AVCodec** decoder) const {
    FFmpegLogRouter::install();
    const int codec_id = to_av_codec_id(codec.codec);
    *decoder = avcodec_find_decoder(static_cast<AVCodecID>(codec_id));
    if (!*decoder) {
      log_at(category_, common::LogLevel::Error, "unsupported %s codec %d", kind_, codec_id);
      return nullptr;
    }
    return alloc_decoder_context(category_, kind_, *decoder, codec);
  }

  // Takes over the opened context and starts the decoding thread, which hands every
  // frame to `sink` with `owner`; false (logged, closed) when the thread cannot start.
  bool begin(AVCodecContext* context, Filter* filter, std::shared_ptr<CircularQueue<Packet>> packets,
             std::shared_ptr<CircularQueue<Frame>> frames, FrameSink sink, void* owner,
             PacketCheck check = nullptr) {
    packets_ = std::move(packets);
    frames_ = std::move(frames);
    filter_ = filter;
    context_ = context;
    opened_ = true;
    if (!start_thread(sink, owner, check)) {
      log_at(category_, common::LogLevel::Error, "failed to create %s decoder thread", kind_);
      this->close();
      return false;
    }
    return true;
  }

  // Joins the thread and frees what begin took; false when nothing was open.
  bool end() {
    if (thread_.joinable()) thread_.join();
    if (!opened_) return false;
    opened_ = false;
    avcodec_free_context(&context_);
    packets_.reset();
    frames_.reset();
    filter_ = nullptr;
    return true;
  }

  // Passes a decoded frame through the filter, if any, and each result to `deliver`;
  // false when delivering or filtering failed and the thread should end.
  template <typename Deliver>
  bool filter_and_deliver(Frame& frame, Deliver deliver) {
    if (!filter_) return deliver(frame);
    int result = process_refeeding(*filter_, frame);
    while (result == FilterResult::ready) {
      if (!deliver(frame)) return false;
      result = filter_->process(frame);
    }
    return result == FilterResult::needs_input || result == FilterResult::ended ||
           result == FilterResult::rebuilt;
  }

  std::shared_ptr<CircularQueue<Packet>> packets_;
  std::shared_ptr<CircularQueue<Frame>> frames_;
  Filter* filter_ = nullptr;
  AVCodecContext* context_ = nullptr;
  bool opened_ = false;

 private:
  bool start_thread(FrameSink sink, void* owner, PacketCheck check) {
    if (!opened_ || thread_.joinable()) return false;
    try {
      thread_ = std::thread([this, sink, owner, check] {
        run_decode_loop(category_, kind_, &context_, *packets_, sink, owner, check);
      });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  const char* category_;
  const char* kind_;
  std::thread thread_;
};

}  // namespace ovix_receivers::media
