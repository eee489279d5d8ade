#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "media/demuxer_base.h"

struct AVCodecParameters;
struct AVFormatContext;

namespace ovix_receivers::media {

// Opens a URL source of a player and feeds its packet queues from a demux thread.
// Only network sources are opened: the URL comes from a remote sender.
class FFDemuxer : public DemuxerBase {
 public:
  FFDemuxer() = default;
  ~FFDemuxer() override;

  bool open(const std::string& source, std::shared_ptr<CircularQueue<Packet>> audio,
            std::shared_ptr<CircularQueue<Packet>> video, CodecParams* audio_codec, AudioFormat* audio_format,
            CodecParams* video_codec, VideoFormat* video_format) override;
  void close() override;

  static int is_stopping(void* demuxer);

  // FFmpeg protocols a source may use.
  static constexpr const char* kProtocolWhitelist = "http,https,tcp,tls";
  // Longest wait for one read or write of the source (microseconds, FFmpeg's rw_timeout).
  static constexpr const char* kOpenTimeoutUs = "5000000";
  // Whether the source names one of those protocols; plain paths and other schemes fail.
  static bool source_allowed(const std::string& source);
  // The source without user-info, query and fragment, for the log.
  static std::string loggable_source(const std::string& source);

 private:
  bool fill_audio_params(const AVCodecParameters* par, CodecParams* codec, AudioFormat* format);
  bool fill_video_params(const AVCodecParameters* par, CodecParams* codec, VideoFormat* format);
  void demux_loop();

  AVFormatContext* format_ = nullptr;
  std::shared_ptr<CircularQueue<Packet>> audio_queue_;
  std::shared_ptr<CircularQueue<Packet>> video_queue_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  int audio_index_ = -1;
  int video_index_ = -1;
  bool opened_ = false;
};

}  // namespace ovix_receivers::media
