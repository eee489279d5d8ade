/*
 * Prepares FFmpeg decoder contexts and runs the loop that feeds them. Packets are popped,
 * converted to AVPackets, offered to the optional check and sent, and frames that come out go
 * straight to the sink on the same thread. The loop ends when the queue is stopped or finished and
 * empty, when the check asks for it, or when receiving or the sink fails; a packet that cannot be
 * converted or is refused only costs that packet.
 */
#include "media/decoder_loop.h"

#include <climits>
#include <cstring>
#include <string>

#include "common/log_helpers.h"
#include "media/av_error_log.h"
#include "media/ffplay_def.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

namespace ovix_receivers::media {

namespace {

// Takes every frame the decoder has ready; false ends the thread.
bool receive_frames(const char* category, AVCodecContext* context, FrameSink sink, void* owner) {
  for (;;) {
    // Each round needs a new frame because the sink keeps the one it gets; the frame of a round
    // that yields nothing is freed here.
    AVFrame* frame = av_frame_alloc();
    if (!frame) {
      log_at(category, common::LogLevel::Error, "av_frame_alloc failed");
      return false;
    }
    const int result = avcodec_receive_frame(context, frame);
    // EAGAIN means the decoder wants more input and EOF that it is drained; both end the round
    // normally and keep the thread going.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
      av_frame_free(&frame);
      return true;
    }
    if (result < 0) {
      log_av_error(category, "avcodec_receive_frame", result);
      av_frame_free(&frame);
      return false;
    }
    if (!sink(owner, frame)) return false;  // the sink owns the frame from here
  }
}

}  // namespace

AVCodecContext* alloc_decoder_context(const char* category, const char* kind, const AVCodec* decoder,
                                      const CodecParams& codec) {
  AVCodecContext* context = avcodec_alloc_context3(decoder);
  if (!context) {
    log_at(category, common::LogLevel::Error, "avcodec_alloc_context3 failed");
    return nullptr;
  }
  context->pkt_timebase = AVRational{1, 1000000};
  if (!codec.config.empty()) {
    const std::string too_large = std::string(kind) + " codec configuration is too large";
    const std::string no_memory = std::string("failed to allocate ") + kind + " codec configuration";
    // extradata_size is an int, and the 64 bytes of padding must fit in the range too.
    if (codec.config.size() > static_cast<size_t>(INT_MAX - 64)) {
      log_at(category, common::LogLevel::Error, too_large.c_str());
      avcodec_free_context(&context);
      return nullptr;
    }
    // FFmpeg may read beyond the end of extradata, so 64 zero bytes follow it. It must come from
    // FFmpeg's allocator, since avcodec_free_context frees it.
    auto* extradata = static_cast<uint8_t*>(av_mallocz(codec.config.size() + 64));
    if (!extradata) {
      log_at(category, common::LogLevel::Error, no_memory.c_str());
      avcodec_free_context(&context);
      return nullptr;
    }
    std::memcpy(extradata, codec.config.data(), codec.config.size());
    context->extradata = extradata;
    context->extradata_size = static_cast<int>(codec.config.size());
  }
  return context;
}

namespace {

// Counts a run of refused packets so that it costs two lines, not one per packet.
class RefusalRun {
 public:
  explicit RefusalRun(const char* category) : category_(category) {}
  // Reports a run that is still open when the decode loop returns.
  ~RefusalRun() { end(); }
  void refused(int error) {
    if (count_++ == 0) log_av_error(category_, "avcodec_send_packet", error);
  }
  void end() {
    // A run of one was already told in full by the line logged at its first packet.
    if (count_ > 1) {
      log_at(category_, common::LogLevel::Warn, "avcodec_send_packet failed for %llu packets in a row",
             static_cast<unsigned long long>(count_));
    }
    count_ = 0;
  }

 private:
  const char* category_;
  uint64_t count_ = 0;
};

}  // namespace

void run_decode_loop(const char* category, const char* kind, AVCodecContext** context,
                     CircularQueue<Packet>& packets, FrameSink sink, void* owner, PacketCheck check) {
  const std::string convert_failed = std::string("failed to convert ") + kind + " packet to AVPacket";
  RefusalRun refusals(category);
  for (;;) {
    Packet packet;
    if (packets.pop(packet) != QueueResult::ok) return;  // no draining at the end
    AVPacket* av_packet = packet_to_avpacket(std::move(packet));
    if (!av_packet) {
      log_at(category, common::LogLevel::Error, convert_failed.c_str());
      continue;
    }
    const PacketGate gate = check ? check(owner, context, av_packet) : PacketGate::send;
    if (gate != PacketGate::send) {
      av_packet_free(&av_packet);
      if (gate == PacketGate::end) return;
      continue;
    }
    // avcodec_send_packet does not take over av_packet, so the same one can be sent again after
    // EAGAIN, and each way out of this loop has to free it.
    for (;;) {
      const int sent = avcodec_send_packet(*context, av_packet);
      if (sent < 0 && sent != AVERROR(EAGAIN)) {
        refusals.refused(sent);
        break;
      }
      // EAGAIN counts as no refusal: the decoder is only full of output, so it closes the run just
      // as an accepted packet does.
      refusals.end();
      if (!receive_frames(category, *context, sink, owner)) {
        av_packet_free(&av_packet);
        return;
      }
      if (sent != AVERROR(EAGAIN)) break;
      // Pictures were taken out, so the same packet fits now.
    }
    av_packet_free(&av_packet);
  }
}

}  // namespace ovix_receivers::media
