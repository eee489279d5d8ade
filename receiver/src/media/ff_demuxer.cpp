/*
 * Reads a network source with FFmpeg and splits it into compressed audio and video packets on a
 * thread of its own. open checks the source, probes it, picks at most one stream of each kind and
 * fills the codec and format descriptions before the thread starts. From then on demux_loop alone
 * reads format_ and pushes to the two queues, until the input ends, a queue refuses a packet or
 * close sets stop_. That flag is shared with FFmpeg's interrupt callback, so it also ends a read
 * that is blocked.
 */
#include "media/ff_demuxer.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "common/log_helpers.h"
#include "media/av_error_log.h"
#include "media/ffplay_def.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/time.h>
}

namespace ovix_receivers::media {

namespace {

constexpr const char* kCategory = "FFDemuxer";
// A pause of 10 ms, in the microseconds av_usleep takes, which keeps a repeating failure from
// spinning the thread.
constexpr unsigned kRetryUs = 10000;

// Gives the lower-case scheme, so "HTTP" and "http" compare equal. A source with no separator, or
// with nothing before it, gives an empty string, which source_allowed refuses.
std::string scheme_of(const std::string& source) {
  const size_t colon = source.find("://");
  if (colon == std::string::npos || colon == 0) return {};
  std::string scheme = source.substr(0, colon);
  // tolower is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char.
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

// Clears the old bytes first, so a stream without extradata ends with an empty config; the video
// decoder takes that as parameter sets coming in band.
void copy_config(const AVCodecParameters* par, CodecParams* codec) {
  codec->config.clear();
  if (par->extradata && par->extradata_size > 0) {
    codec->config.assign(par->extradata, par->extradata + par->extradata_size);
  }
}

}  // namespace

// A std::thread that is still joinable when destroyed terminates the process, so the thread is
// joined here if the owner did not call close.
FFDemuxer::~FFDemuxer() { close(); }

// FFmpeg polls this during blocking network calls, and 1 makes the call give up. It runs on
// whichever thread is inside FFmpeg, which is why stop_ is atomic.
int FFDemuxer::is_stopping(void* demuxer) {
  return demuxer && static_cast<FFDemuxer*>(demuxer)->stop_.load() ? 1 : 0;
}

bool FFDemuxer::source_allowed(const std::string& source) {
  const std::string scheme = scheme_of(source);
  return scheme == "http" || scheme == "https" || scheme == "tcp" || scheme == "tls";
}

// Cuts the text at fixed points: the authority runs from after the separator to the first slash,
// question mark or hash. For the scheme "http" the separator is at 4, so the authority starts at
// 7.
std::string FFDemuxer::loggable_source(const std::string& source) {
  const size_t scheme_end = source.find("://");
  if (scheme_end == std::string::npos) {
    return source.substr(0, source.find_first_of("?#"));
  }
  const size_t authority = scheme_end + 3;
  size_t path = source.find_first_of("/?#", authority);
  if (path == std::string::npos) path = source.size();
  std::string host = source.substr(authority, path - authority);
  // The last @ is searched for, so user-info that itself contains one is dropped as a whole.
  const size_t at = host.rfind('@');
  if (at != std::string::npos) host = host.substr(at + 1);
  size_t end = source.find_first_of("?#", path);
  if (end == std::string::npos) end = source.size();
  return source.substr(0, authority) + host + source.substr(path, end - path);
}

// Both checks come before the first write, so a refused stream leaves codec and format untouched.
bool FFDemuxer::fill_audio_params(const AVCodecParameters* par, CodecParams* codec, AudioFormat* format) {
  if (par->codec_id == AV_CODEC_ID_NONE) {
    log_at(kCategory, common::LogLevel::Error, "audio stream has no codec");
    return false;
  }
  if (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0) {
    log_at(kCategory, common::LogLevel::Error, "unsupported AAC parameters: sample_rate=%d channels=%d",
           par->sample_rate, par->ch_layout.nb_channels);
    return false;
  }
  codec->codec = format_code_from_av_codec_id(par->codec_id);
  copy_config(par, codec);
  format->sample_format = format_code_from_av_sample_format(par->format);
  format->sample_rate = par->sample_rate;
  format->channels = par->ch_layout.nb_channels;
  // The mask is meaningful just for FFmpeg's native channel order; 0 stands for a layout known by
  // its channel count alone.
  format->channel_layout = par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
  // A bit rate of 128000 gives 16000 bytes per second; an unstated one gives 0.
  format->bytes_per_second = par->bit_rate > 0 ? static_cast<int>(par->bit_rate / 8) : 0;
  return true;
}

bool FFDemuxer::fill_video_params(const AVCodecParameters* par, CodecParams* codec, VideoFormat* format) {
  if (par->codec_id == AV_CODEC_ID_NONE) {
    log_at(kCategory, common::LogLevel::Error, "video stream has no codec");
    return false;
  }
  codec->codec = format_code_from_av_codec_id(par->codec_id);
  copy_config(par, codec);
  format->pixel_format = format_code_from_av_pixel_format(par->format);
  format->width = par->width;
  format->height = par->height;
  return true;
}

// Every failure up to the stream choice leaves the object closed and the caller's four
// descriptions as they were. They are written once a usable stream is found, so a thread that
// fails to start leaves them filled although open returns false.
bool FFDemuxer::open(const std::string& source, std::shared_ptr<CircularQueue<Packet>> audio,
                     std::shared_ptr<CircularQueue<Packet>> video, CodecParams* audio_codec,
                     AudioFormat* audio_format, CodecParams* video_codec, VideoFormat* video_format) {
  if (source.empty() || !audio || !video || !audio_codec || !audio_format || !video_codec || !video_format) {
    log_at(kCategory, common::LogLevel::Error, "source and packet queues are required");
    return false;
  }
  if (opened_) return false;
  if (!source_allowed(source)) {
    log_at(kCategory, common::LogLevel::Error, "refused source (only http, https, tcp and tls): %s",
           loggable_source(source).c_str());
    return false;
  }
  AVFormatContext* context = avformat_alloc_context();
  if (!context) {
    log_at(kCategory, common::LogLevel::Error, "avformat_alloc_context failed");
    return false;
  }
  // Set before avformat_open_input, so the callback covers connecting and probing as well as later
  // reads.
  context->interrupt_callback.callback = &FFDemuxer::is_stopping;
  context->interrupt_callback.opaque = this;
  // An earlier close left the flag true, which would make the callback abort this open at once.
  stop_ = false;
  AVDictionary* options = nullptr;
  // source_allowed sees just the scheme of the given text. The whitelist binds what FFmpeg opens
  // underneath too, such as tls and tcp below https.
  av_dict_set(&options, "protocol_whitelist", kProtocolWhitelist, 0);
  // The open runs under the player manager's exclusive lock: a sender that stops answering
  // must not hold it (and every cast's signalling) for ever.
  av_dict_set(&options, "rw_timeout", kOpenTimeoutUs, 0);
  int result = avformat_open_input(&context, source.c_str(), nullptr, &options);
  // FFmpeg leaves the options it did not use in the dictionary, so it is freed on success and
  // failure alike.
  av_dict_free(&options);
  if (result < 0) {
    log_av_error(kCategory, "avformat_open_input", result);  // frees the context
    return false;
  }
  result = avformat_find_stream_info(context, nullptr);
  if (result < 0) {
    log_av_error(kCategory, "avformat_find_stream_info", result);
    avformat_close_input(&context);
    return false;
  }

  CodecParams a_codec, v_codec;
  AudioFormat a_format;
  VideoFormat v_format;
  int audio_index = -1;
  int video_index = -1;
  // The two -1 values ask for FFmpeg's own choice, tied to no other stream. A kind that is simply
  // missing is normal and is not logged as an error.
  const int found_audio = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (found_audio >= 0) {
    if (fill_audio_params(context->streams[found_audio]->codecpar, &a_codec, &a_format)) {
      audio_index = found_audio;
    } else {
      log_at(kCategory, common::LogLevel::Warn, "audio stream %d is unavailable; continuing without audio",
             found_audio);
      a_codec = CodecParams();
      a_format = AudioFormat();
    }
  } else if (found_audio != AVERROR_STREAM_NOT_FOUND) {
    log_av_error(kCategory, "av_find_best_stream(audio)", found_audio);
  }
  const int found_video = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (found_video < 0 && found_video != AVERROR_STREAM_NOT_FOUND) {
    log_av_error(kCategory, "av_find_best_stream(video)", found_video);
  }
  if (found_video >= 0) {
    if (fill_video_params(context->streams[found_video]->codecpar, &v_codec, &v_format)) {
      video_index = found_video;
    } else {
      log_at(kCategory, common::LogLevel::Warn, "video stream %d is unavailable; continuing without video",
             found_video);
      v_codec = CodecParams();
      v_format = VideoFormat();
    }
  }
  if (audio_index < 0 && video_index < 0) {
    log_at(kCategory, common::LogLevel::Error, "no usable audio or video stream found in source");
    avformat_close_input(&context);
    return false;
  }
  *audio_codec = std::move(a_codec);
  *audio_format = a_format;
  *video_codec = std::move(v_codec);
  *video_format = v_format;
  // The thread reads these members without a lock, so they must all be set before it starts.
  audio_queue_ = std::move(audio);
  video_queue_ = std::move(video);
  format_ = context;
  audio_index_ = audio_index;
  video_index_ = video_index;
  opened_ = true;
  try {
    thread_ = std::thread([this] { demux_loop(); });
  } catch (const std::system_error&) {
    log_at(kCategory, common::LogLevel::Error, "failed to create demuxer thread");
    opened_ = false;
    audio_index_ = video_index_ = -1;
    audio_queue_.reset();
    video_queue_.reset();
    avformat_close_input(&format_);
    return false;
  }
  log_at(kCategory, common::LogLevel::Info, "opened source: %s audio_stream=%d video_stream=%d",
         loggable_source(source).c_str(), audio_index_, video_index_);
  return true;
}

void FFDemuxer::demux_loop() {
  while (!stop_) {
    AVPacket* av = av_packet_alloc();
    if (!av) {
      log_at(kCategory, common::LogLevel::Error, "av_packet_alloc failed");
      av_usleep(kRetryUs);
      continue;
    }
    const int result = av_read_frame(format_, av);
    if (result < 0) {
      av_packet_free(&av);
      // A read cut short by close is no source error: it is not logged, and the queues are not
      // finished.
      if (stop_) break;
      // End of input, or a source whose connection failed for good (a read after
      // that fails at once): the decoders drain what is queued, then see the end.
      const bool input_over = format_->pb && (format_->pb->eof_reached || format_->pb->error);
      if (result == AVERROR_EOF || input_over) {
        if (result == AVERROR_EOF) {
          log_at(kCategory, common::LogLevel::Info, "end of source reached; finishing packet queues");
        } else {
          log_av_error(kCategory, "av_read_frame", result);
          log_at(kCategory, common::LogLevel::Info, "source failed; finishing packet queues");
        }
        // Both queues are finished, even that of a missing stream, since each consumer learns of
        // the end from its own queue.
        audio_queue_->finish();
        video_queue_->finish();
        return;
      }
      // Other errors may pass, so the read is tried again after the pause.
      log_av_error(kCategory, "av_read_frame", result);
      av_usleep(kRetryUs);
      continue;
    }
    CircularQueue<Packet>* queue = nullptr;
    if (av->stream_index == audio_index_) {
      queue = audio_queue_.get();
    } else if (av->stream_index == video_index_) {
      queue = video_queue_.get();
    } else {
      // Streams that were not chosen, such as subtitles or a second audio track, arrive here too.
      // A missing stream's index of -1 matches no packet.
      log_at(kCategory, common::LogLevel::Error, "no find media index:%d", av->stream_index);
      av_packet_free(&av);
      continue;
    }
    // Both streams leave in microseconds, whatever their own time base: at 1/90000 a pts of 180000
    // becomes 2000000. Unset timestamps stay unset.
    av_packet_rescale_ts(av, format_->streams[av->stream_index]->time_base, AVRational{1, 1000000});
    Packet packet;
    packet.pts = av->pts;
    packet.dts = av->dts;
    packet.duration = av->duration;
    packet.flags = av->flags;
    // The handle takes the AVPacket with its release function, so no path below frees av itself.
    packet.data.reset(av, kHandleAvPacket, release_av_packet);
    const int pushed = queue->push(packet);
    if (pushed != QueueResult::ok) {
      // A stopped queue means the player is closing, which is no news for the log.
      if (!stop_ && pushed != QueueResult::stopped) {
        log_at(kCategory, common::LogLevel::Warn, "packet queue stopped accepting data: result=%d", pushed);
      }
      return;
    }
  }
}

// The order matters: the flag ends a blocked read, the join waits for the loop, and just then can
// the context and queues it uses be let go. A second call does nothing. It must not be called on
// the demux thread, which cannot join itself.
void FFDemuxer::close() {
  if (!opened_) return;
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  avformat_close_input(&format_);
  audio_queue_.reset();
  video_queue_.reset();
  audio_index_ = video_index_ = -1;
  opened_ = false;
}

}  // namespace ovix_receivers::media
