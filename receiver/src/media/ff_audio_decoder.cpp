/*
 * Decodes audio with FFmpeg and hands the blocks on as Frames. open checks the stated format, sets
 * up and opens the codec context and passes it to begin, with handle_frame as the sink and this
 * object as its owner. handle_frame then wraps each decoded block and sends it by way of the
 * filter step to the frame queue.
 */
#include "media/ff_audio_decoder.h"

#include <system_error>

#include "common/log_helpers.h"
#include "media/audio_filter_base.h"
#include "media/av_error_log.h"
#include "media/decoder_loop.h"
#include "media/ffplay_def.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

namespace ovix_receivers::media {

namespace {
constexpr const char* kCategory = "FFAudioDecoder";
}

FFAudioDecoder::FFAudioDecoder() : FFDecoderCommon(kCategory, "audio") {}

FFAudioDecoder::~FFAudioDecoder() { close(); }

bool FFAudioDecoder::open(const CodecParams& codec, const AudioFormat* format, AudioFilterBase* filter,
                          std::shared_ptr<CircularQueue<Packet>> packets,
                          std::shared_ptr<CircularQueue<Frame>> frames) {
  if (opened_ || !format || !packets || !frames) return false;
  const AVCodec* decoder = nullptr;
  AVCodecContext* context = alloc_context(codec, &decoder);
  if (!context) return false;

  bool layout_ok = format->sample_rate > 0 && format->channels > 0;
  if (layout_ok) {
    context->sample_rate = format->sample_rate;
    av_channel_layout_uninit(&context->ch_layout);
    // A mask of 0 means that no layout is stated, so FFmpeg's default for the channel count is
    // taken, such as stereo for 2.
    if (format->channel_layout == 0) {
      av_channel_layout_default(&context->ch_layout, format->channels);
    } else if (av_channel_layout_from_mask(&context->ch_layout, format->channel_layout) < 0) {
      layout_ok = false;
    }
    // The mask must name as many channels as the format states: mask 3, front left and right, with
    // channels=1 is refused.
    layout_ok = layout_ok && context->ch_layout.nb_channels == format->channels;
  }
  if (!layout_ok) {
    log_at(kCategory, common::LogLevel::Error,
           "invalid audio decoder parameters: sample_rate=%d channels=%d channel_layout=%lld",
           format->sample_rate, format->channels, static_cast<long long>(format->channel_layout));
    // Until begin is called the context belongs to this method, so each failure before that has to
    // free it.
    avcodec_free_context(&context);
    return false;
  }
  log_at(kCategory, common::LogLevel::Info,
         "opening audio decoder: codec=%d config=%zu bytes sample_rate=%d channels=%d "
         "channel_layout=%lld",
         to_av_codec_id(codec.codec), codec.config.size(), context->sample_rate,
         context->ch_layout.nb_channels, static_cast<long long>(format->channel_layout));
  const int result = avcodec_open2(context, decoder, nullptr);
  if (result < 0) {
    log_av_error(kCategory, "avcodec_open2", result);
    avcodec_free_context(&context);
    return false;
  }
  return begin(context, filter, std::move(packets), std::move(frames), &FFAudioDecoder::handle_frame, this);
}

void FFAudioDecoder::close() { end(); }

bool FFAudioDecoder::handle_frame(void* owner, AVFrame* decoded) {
  auto* self = static_cast<FFAudioDecoder*>(owner);
  Frame frame;
  // FFmpeg's marker for an unknown time becomes kNoPts, which AVSync ignores instead of setting a
  // clock from it.
  frame.pts = decoded->best_effort_timestamp == AV_NOPTS_VALUE ? kNoPts : decoded->best_effort_timestamp;
  // Sample count turned into microseconds: 1024 samples at 48000 Hz give 21333. A rate below 1
  // gives 0, which avoids a division by zero.
  frame.duration =
      decoded->sample_rate >= 1
          ? av_rescale_q(decoded->nb_samples, AVRational{1, decoded->sample_rate}, AVRational{1, 1000000})
          : 0;
  frame.nb_samples = decoded->nb_samples;
  frame.sample_rate = decoded->sample_rate;
  frame.channels = decoded->ch_layout.nb_channels;
  // Only a layout in native order holds a mask in this union; for other orders 0 says that there
  // is none.
  frame.channel_layout = decoded->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? decoded->ch_layout.u.mask : 0;
  frame.format = FormatCode{decoded->format, kFormatKindFFmpeg};
  // The sink owns the decoded block, so it is tied to the frame here together with the function
  // that releases it.
  frame.data.reset(decoded, kHandleAvFrame, release_av_frame);

  // push waits while the queue is full and fails only once it is stopped or finished; the false
  // then ends the decode loop.
  return self->filter_and_deliver(frame,
                                  [self](Frame& out) { return self->frames_->push(out) == QueueResult::ok; });
}

}  // namespace ovix_receivers::media
