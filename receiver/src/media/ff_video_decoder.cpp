/*
 * Decodes video on the thread of the shared base, in software or on a VAAPI device, and puts the
 * pictures into the frame queue, through the filter if there is one. open prepares the context and
 * gives the decoding loop two callbacks: check_packet decides about a packet before decoding,
 * handle_frame takes a decoded picture. When a device picture cannot be copied to memory,
 * handle_frame just sets software_pending_. check_packet acts on it at the next packet: it drops
 * the device's context, skips to a key frame and opens a software one there.
 */
#include "media/ff_video_decoder.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "common/log_helpers.h"
#include "media/annexb_key_frame.h"
#include "media/av_error_log.h"
#include "media/decoder_loop.h"
#include "media/ffplay_def.h"
#include "media/video_filter_base.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/hwcontext.h>
}

namespace ovix_receivers::media {

namespace {

constexpr const char* kCategory = "FFVideoDecoder";

// The platform's hardware decoding device (Direct3D 11 on Windows, VAAPI here).
constexpr AVHWDeviceType kHwDeviceType = AV_HWDEVICE_TYPE_VAAPI;
// Frames of this format hold a reference to a device surface, not pixels the CPU can read.
constexpr AVPixelFormat kHwPixelFormat = AV_PIX_FMT_VAAPI;

// FFmpeg offers a list that ends with AV_PIX_FMT_NONE. Returning that value refuses the whole
// list, so decoding fails rather than giving software pictures to code that expects surfaces.
AVPixelFormat get_hw_format(AVCodecContext* /*context*/, const AVPixelFormat* formats) {
  for (const AVPixelFormat* format = formats; *format != AV_PIX_FMT_NONE; ++format) {
    if (*format == kHwPixelFormat) return *format;
  }
  log_at(kCategory, common::LogLevel::Error, "VAAPI pixel format was not offered by the decoder");
  return AV_PIX_FMT_NONE;
}

// Slice threads add no frame of delay (frame threads add one per thread).
void set_threads(AVCodecContext* context) {
  context->thread_type = FF_THREAD_SLICE;
  context->thread_count = FFVideoDecoder::thread_count_for(std::thread::hardware_concurrency());
}

}  // namespace

// hardware_concurrency may report 0 when the count is unknown, which becomes 1 thread. Limiting to
// 1024 before the cast keeps a huge unsigned value from turning negative.
int FFVideoDecoder::thread_count_for(unsigned cores) {
  return std::clamp(static_cast<int>(std::min(cores, 1024u)), 1, kMaxThreads);
}

FFVideoDecoder::FFVideoDecoder() : FFDecoderCommon(kCategory, "video") {}

// The decoding thread calls back into this object, so it has to be joined before the members go.
FFVideoDecoder::~FFVideoDecoder() { close(); }

bool FFVideoDecoder::initialize_hardware_context(AVCodecContext* context, const AVCodec* decoder) {
  bool supported = false;
  for (int i = 0;; ++i) {
    const AVCodecHWConfig* config = avcodec_get_hw_config(decoder, i);
    if (!config) break;
    // One entry must match in all three: device, surface format and setup by device context, which
    // is the method used below.
    if (config->device_type == kHwDeviceType && config->pix_fmt == kHwPixelFormat &&
        (config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX)) {
      supported = true;
      break;
    }
  }
  if (!supported) {
    log_at(kCategory, common::LogLevel::Error, "VAAPI is not supported by video codec %s", decoder->name);
    return false;
  }
  const int created = av_hwdevice_ctx_create(&hw_device_, kHwDeviceType, nullptr, nullptr, 0);
  if (created < 0) {
    log_av_error(kCategory, "av_hwdevice_ctx_create(VAAPI)", created);
    log_at(kCategory, common::LogLevel::Error, "initialize_hardware_context for VAAPI device failed");
    return false;
  }
  context->opaque = this;
  context->get_format = get_hw_format;
  // The context gets a reference of its own and frees it with itself; hw_device_ stays a second
  // one, which close releases.
  context->hw_device_ctx = av_buffer_ref(hw_device_);
  if (!context->hw_device_ctx) {
    log_at(kCategory, common::LogLevel::Error, "av_buffer_ref for VAAPI device failed");
    context->get_format = nullptr;
    context->opaque = nullptr;
    av_buffer_unref(&hw_device_);
    return false;
  }
  return true;
}

// Everything the callbacks read is set before begin starts the thread. A failed avcodec_open2 is
// not tried again in software.
bool FFVideoDecoder::open(const CodecParams& codec, VideoFormat* format, VideoFilterBase* filter,
                          int decoder_mode, std::shared_ptr<CircularQueue<Packet>> packets,
                          std::shared_ptr<CircularQueue<Frame>> frames) {
  if (opened_ || !format || !packets || !frames) return false;
  const AVCodec* decoder = nullptr;
  AVCodecContext* context = alloc_context(codec, &decoder);
  if (!context) return false;
  set_threads(context);

  hw_active_ = 0;
  format->pixel_format = FormatCode{kOwnYuv420p, kFormatKindOwn};
  if (decoder_mode == kDecoderModeHardware && initialize_hardware_context(context, decoder)) {
    hw_active_ = 1;
    // Device pictures are read back as NV12, so that is announced in place of the software
    // default.
    format->pixel_format = FormatCode{kOwnNv12, kFormatKindOwn};
  }
  log_at(kCategory, common::LogLevel::Info, "video decoder mode: %d", hw_active_.load());

  const int result = avcodec_open2(context, decoder, nullptr);
  if (result < 0) {
    log_av_error(kCategory, "avcodec_open2", result);
    avcodec_free_context(&context);
    av_buffer_unref(&hw_device_);
    hw_active_ = 0;
    return false;
  }
  // Read after opening, because FFmpeg may settle on another number than it was asked for.
  threads_ = context->thread_count;
  // switch_to_software opens its context from this copy, long after the caller's codec may be
  // gone.
  codec_ = codec;
  hevc_ = decoder->id == AV_CODEC_ID_HEVC;
  software_pending_ = false;
  key_frame_gate_ = KeyFrameGate(requester_);
  parameter_sets_ = ParameterSets(hevc_);
  // begin owns the context from here on. If its thread cannot start, it calls close, which frees
  // the context and the device.
  return begin(context, filter, std::move(packets), std::move(frames), &FFVideoDecoder::handle_frame, this,
               &FFVideoDecoder::check_packet);
}

void FFVideoDecoder::close() {
  // end joins the thread and frees the context first, so no callback is running when the device
  // reference goes. It returns false when nothing was open, which makes a second close harmless.
  if (!end()) return;
  av_buffer_unref(&hw_device_);
  hw_active_ = 0;
}

// Replaces *picture just when every step succeeded. After a failure it still holds the device
// frame, which the caller must free.
bool FFVideoDecoder::transfer_hw_frame(AVFrame** picture) {
  AVFrame* source = *picture;
  if (!source || source->format != kHwPixelFormat || !source->hw_frames_ctx) {
    log_at(kCategory, common::LogLevel::Error, "invalid VAAPI decoded frame");
    return false;
  }
  AVFrame* target = av_frame_alloc();
  if (!target) {
    log_at(kCategory, common::LogLevel::Error, "av_frame_alloc for VAAPI transfer failed");
    return false;
  }
  // The target has no buffers yet, so the transfer allocates them in the format set here.
  target->format = AV_PIX_FMT_NV12;
  target->width = source->width;
  target->height = source->height;
  int result = av_hwframe_transfer_data(target, source, 0);
  if (result < 0) {
    log_av_error(kCategory, "av_hwframe_transfer_data", result);
    av_frame_free(&target);
    return false;
  }
  if (target->format != AV_PIX_FMT_NV12) {
    log_at(kCategory, common::LogLevel::Error, "VAAPI transfer produced unsupported pixel format %d",
           target->format);
    av_frame_free(&target);
    return false;
  }
  // The transfer copies pixels alone. Without this step the timestamp that handle_frame reads
  // would be missing.
  result = av_frame_copy_props(target, source);
  if (result < 0) {
    log_av_error(kCategory, "av_frame_copy_props", result);
    av_frame_free(&target);
    return false;
  }
  av_frame_free(picture);
  *picture = target;
  return true;
}

// Drop-oldest: the decoder never waits for the renderer.
bool FFVideoDecoder::offer(Frame& frame) {
  // In a queue full with pictures 1, 2 and 3, picture 4 pushes out 1 and leaves 2, 3 and 4.
  int result = frames_->try_push(frame);
  if (result == QueueResult::full) {
    Frame oldest;
    if (frames_->try_pop(oldest) == QueueResult::ok) {
      // Lets the dropped picture's memory go before the new one is queued.
      oldest = Frame();
      result = frames_->try_push(frame);
    } else {
      result = QueueResult::full;  // emptied meanwhile: this picture is discarded
    }
  }
  // A queue that is still full is no failure, as one lost picture must not end decoding; a
  // finished or stopped queue does end it.
  if (result == QueueResult::finished || result == QueueResult::stopped) return false;
  frame = Frame();  // a discarded picture is released here
  return true;
}

// Owns decoded from the start: each path frees it or gives it to the frame's handle. Returning
// false ends the decoding thread.
bool FFVideoDecoder::handle_frame(void* owner, AVFrame* decoded) {
  auto* self = static_cast<FFVideoDecoder*>(owner);
  if (self->hw_active_ && !self->transfer_hw_frame(&decoded)) {
    // The device's pictures cannot be read: decode this cast in software from here.
    av_frame_free(&decoded);
    self->software_pending_ = true;
    return true;
  }
  Frame frame;
  // FFmpeg's own marker for an unknown time is turned into the player's, so that it is not taken
  // for a real timestamp.
  frame.pts = decoded->best_effort_timestamp == AV_NOPTS_VALUE ? kNoPts : decoded->best_effort_timestamp;
  frame.width = decoded->width;
  frame.height = decoded->height;
  frame.format = FormatCode{decoded->format, kFormatKindFFmpeg};
  frame.data.reset(decoded, kHandleAvFrame, release_av_frame);

  return self->filter_and_deliver(frame, [self](Frame& out) { return self->offer(out); });
}

}  // namespace ovix_receivers::media

namespace ovix_receivers::media {

// Say the device fails and two ordinary packets follow, then a key frame. The first frees the
// device's context and starts the wait, the second is skipped by the gate, and the third is
// admitted, finds no context, opens the software one and is sent.
PacketGate FFVideoDecoder::check_packet(void* owner, AVCodecContext** context, const AVPacket* packet) {
  auto* self = static_cast<FFVideoDecoder*>(owner);
  const auto* data = packet->data;
  const auto size = static_cast<size_t>(packet->size);
  // Kept while a software context may still have to take over from the device's. Configuration
  // bytes carry the stream's parameter sets; without them they come in band.
  const bool software_may_follow = self->hw_active_ || !*context;
  // Done before any skipping, so parameter sets in skipped packets, and in the key frame's own
  // packet, are there when the software context opens.
  if (software_may_follow && self->codec_.config.empty()) self->parameter_sets_.remember(data, size);
  // A lambda, so the bytes are searched just during a switch or a wait and not for every packet.
  const auto is_key = [&] { return annexb_has_key_frame(data, size, self->hevc_); };
  if (self->software_pending_) {
    self->software_pending_ = false;
    self->give_up_hardware(context);
    // The new decoder has none of the earlier pictures: it starts at a key frame, asked for
    // unless this packet is one.
    if (!is_key()) {
      self->key_frame_gate_.start_waiting();
      return PacketGate::skip;
    }
  } else if (self->key_frame_gate_.waiting() && !self->key_frame_gate_.admit(is_key())) {
    return PacketGate::skip;
  }
  // give_up_hardware left the context null. If no software one can be opened, nothing is left to
  // decode with and the thread ends.
  if (!*context && !self->switch_to_software(context)) return PacketGate::end;
  return PacketGate::send;
}

// The device's context is freed at once; the software one is opened at the key frame it
// starts from, so that it is given every parameter set that came before.
void FFVideoDecoder::give_up_hardware(AVCodecContext** context) {
  // This also sets the loop's pointer to null, which check_packet reads as "no decoder yet" and
  // which end can free again without harm.
  avcodec_free_context(context);
  // From now on handle_frame takes pictures as they come, without a transfer.
  hw_active_ = 0;
  log_at(kCategory, common::LogLevel::Warn,
         "hardware pictures cannot be read back: decoding in software from the next key frame");
}

bool FFVideoDecoder::switch_to_software(AVCodecContext** context) {
  CodecParams codec = codec_;
  // Configuration given at open wins; the collected sets fill in just when there was none.
  if (codec.config.empty()) codec.config = parameter_sets_.annexb();
  const AVCodec* decoder = nullptr;
  AVCodecContext* software = alloc_context(codec, &decoder);
  if (!software) return false;
  set_threads(software);
  const int result = avcodec_open2(software, decoder, nullptr);
  if (result < 0) {
    log_av_error(kCategory, "avcodec_open2", result);
    avcodec_free_context(&software);
    return false;
  }
  *context = software;
  return true;
}

}  // namespace ovix_receivers::media
