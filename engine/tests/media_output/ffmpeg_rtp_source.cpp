#include "ffmpeg_rtp_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <memory>

namespace media_output_test {
namespace {

constexpr int kMaxPacketSize = 1400;

#if LIBAVFORMAT_VERSION_MAJOR >= 61
int onPacket(void* opaque, const uint8_t* buf, int size) {
#else
int onPacket(void* opaque, uint8_t* buf, int size) {
#endif
  auto* out = static_cast<RtpCapture*>(opaque);
  // RTCP sender reports share the output; payload types 200-204 with the marker bit.
  if (size >= 2 && buf[1] >= 200 && buf[1] <= 204) return size;
  out->packets.emplace_back(buf, buf + size);
  return size;
}

struct Muxer {
  AVFormatContext* oc = nullptr;
  ~Muxer() {
    if (oc == nullptr) return;
    if (oc->pb != nullptr) {
      av_freep(&oc->pb->buffer);
      avio_context_free(&oc->pb);
    }
    avformat_free_context(oc);
  }
};

struct Encoder {
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* pkt = nullptr;
  ~Encoder() {
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  }
};

bool openMuxer(Muxer& m, const AVCodecContext* enc, RtpCapture& out, std::string& error) {
  if (avformat_alloc_output_context2(&m.oc, nullptr, "rtp", nullptr) < 0) {
    error = "no rtp muxer";
    return false;
  }
  AVStream* st = avformat_new_stream(m.oc, nullptr);
  avcodec_parameters_from_context(st->codecpar, enc);
  st->time_base = enc->time_base;
  auto* buf = static_cast<uint8_t*>(av_malloc(4096));
  m.oc->pb = avio_alloc_context(buf, 4096, 1, &out, nullptr, &onPacket, nullptr);
  m.oc->pb->max_packet_size = kMaxPacketSize;
  m.oc->max_delay = 0;  // one AAC frame per packet
  if (avformat_write_header(m.oc, nullptr) < 0) {
    error = "rtp header failed";
    return false;
  }
  return true;
}

// Sends one frame (or the flush when null) and muxes everything the encoder gives back.
bool drain(Encoder& e, Muxer& m, AVFrame* frame, RtpCapture& out, std::string& error) {
  if (avcodec_send_frame(e.ctx, frame) < 0) {
    error = "send_frame failed";
    return false;
  }
  for (;;) {
    int r = avcodec_receive_packet(e.ctx, e.pkt);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) {
      error = "receive_packet failed";
      return false;
    }
    out.units.emplace_back(e.pkt->data, e.pkt->data + e.pkt->size);
    av_packet_rescale_ts(e.pkt, e.ctx->time_base, m.oc->streams[0]->time_base);
    e.pkt->stream_index = 0;
    if (av_write_frame(m.oc, e.pkt) < 0) {
      error = "write_frame failed";
      return false;
    }
    av_packet_unref(e.pkt);
  }
}

}  // namespace

namespace {

bool captureVideoRtp(const char* encoder, int width, int height, int frames, int gop, RtpCapture& out,
                     std::string& error) {
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
  if (codec == nullptr) {
    error = std::string(encoder) + " missing";
    return false;
  }
  Encoder e;
  e.ctx = avcodec_alloc_context3(codec);
  e.ctx->width = width;
  e.ctx->height = height;
  e.ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  e.ctx->time_base = AVRational{1, 30};
  e.ctx->framerate = AVRational{30, 1};
  e.ctx->gop_size = gop;
  e.ctx->max_b_frames = 0;
  e.ctx->thread_count = 1;
  av_opt_set(e.ctx->priv_data, "preset", "ultrafast", 0);
  if (codec->id == AV_CODEC_ID_H264) {
    av_opt_set(e.ctx->priv_data, "x264-params", "scenecut=0:min-keyint=1", 0);
  } else {
    av_opt_set(e.ctx->priv_data, "x265-params", "scenecut=0:min-keyint=1:bframes=0:log-level=error", 0);
  }
  if (avcodec_open2(e.ctx, codec, nullptr) < 0) {
    error = std::string(encoder) + " open failed";
    return false;
  }
  Muxer m;
  if (!openMuxer(m, e.ctx, out, error)) return false;
  e.frame = av_frame_alloc();
  e.pkt = av_packet_alloc();
  e.frame->format = e.ctx->pix_fmt;
  e.frame->width = width;
  e.frame->height = height;
  av_frame_get_buffer(e.frame, 0);
  uint32_t noise = 12345;
  for (int i = 0; i < frames; ++i) {
    av_frame_make_writable(e.frame);
    // Noise, so every picture is large enough for fragmentation units.
    for (int p = 0; p < 3; ++p) {
      const int h = p == 0 ? height : height / 2;
      const int w = p == 0 ? width : width / 2;
      for (int y = 0; y < h; ++y) {
        uint8_t* row = e.frame->data[p] + y * e.frame->linesize[p];
        for (int x = 0; x < w; ++x) {
          noise = noise * 1103515245u + 12345u;
          row[x] = static_cast<uint8_t>((noise >> 24) & 0x3F) + static_cast<uint8_t>(x + y + i * 8);
        }
      }
    }
    e.frame->pts = i;
    if (!drain(e, m, e.frame, out, error)) return false;
  }
  if (!drain(e, m, nullptr, out, error)) return false;
  av_write_trailer(m.oc);
  return true;
}

}  // namespace

bool captureH264Rtp(int width, int height, int frames, int gop, RtpCapture& out, std::string& error) {
  return captureVideoRtp("libx264", width, height, frames, gop, out, error);
}

bool captureH265Rtp(int width, int height, int frames, int gop, RtpCapture& out, std::string& error) {
  return captureVideoRtp("libx265", width, height, frames, gop, out, error);
}

bool captureAacRtp(int frames, RtpCapture& out, std::string& error) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (codec == nullptr) {
    error = "aac encoder missing";
    return false;
  }
  Encoder e;
  e.ctx = avcodec_alloc_context3(codec);
  e.ctx->sample_rate = 48000;
  e.ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
  e.ctx->bit_rate = 128000;
  e.ctx->time_base = AVRational{1, 48000};
  av_channel_layout_default(&e.ctx->ch_layout, 2);
  if (avcodec_open2(e.ctx, codec, nullptr) < 0) {
    error = "aac open failed";
    return false;
  }
  Muxer m;
  if (!openMuxer(m, e.ctx, out, error)) return false;
  e.frame = av_frame_alloc();
  e.pkt = av_packet_alloc();
  e.frame->format = e.ctx->sample_fmt;
  e.frame->nb_samples = e.ctx->frame_size;
  av_channel_layout_copy(&e.frame->ch_layout, &e.ctx->ch_layout);
  e.frame->sample_rate = 48000;
  av_frame_get_buffer(e.frame, 0);
  for (int i = 0; i < frames; ++i) {
    av_frame_make_writable(e.frame);
    for (int c = 0; c < 2; ++c) {
      auto* s = reinterpret_cast<float*>(e.frame->data[c]);
      for (int n = 0; n < e.frame->nb_samples; ++n) {
        s[n] = 0.3f * std::sin(2 * M_PI * 440.0 * (i * e.frame->nb_samples + n) / 48000.0);
      }
    }
    e.frame->pts = static_cast<int64_t>(i) * e.frame->nb_samples;
    if (!drain(e, m, e.frame, out, error)) return false;
  }
  if (!drain(e, m, nullptr, out, error)) return false;
  av_write_trailer(m.oc);
  return true;
}

}  // namespace media_output_test
