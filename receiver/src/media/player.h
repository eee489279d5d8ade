#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "media/circular_queue.h"
#include "media/frame.h"
#include "media/key_frame_gate.h"
#include "media/key_frame_requester.h"
#include "media/media_formats.h"
#include "media/packet.h"
#include "media/parameter_sets.h"
#include "media/player_params.h"

namespace ovix_receivers::media {

class AVSync;
class AudioDecoderBase;
class AudioFilterBase;
class DemuxerBase;
class VideoDecoderBase;
class VideoFilterBase;

namespace output {
class AudioOutput;
class IVideoRander;
class VideoOutput;
}  // namespace output

// The playback pipeline of one cast: queues, decoders, filters and outputs, and the
// entry for everything the protocol libraries deliver for it.
class Player {
 public:
  static constexpr size_t kPacketQueueSlots = 64;
  static constexpr size_t kFrameQueueSlots = 16;

  explicit Player(PlayerParams&& params);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  bool init();
  void close();

  uint32_t id() const { return id_; }
  PlayerType type() const { return type_; }

  // Queue one unit of media without waiting: `size` when queued, else 0.
  int push_audio_data(const void* data, size_t size, int64_t pts);
  int push_video_data(const void* data, size_t size, int64_t pts);

  bool set_renderer(output::IVideoRander* renderer);
  void set_volume(int volume);
  void set_cursor_image(const void* png, size_t size);
  void set_cursor_position(int x, int y);
  void hide_cursor();

  // Session notices the AirPlay library reports; they have no effect here.
  void on_audio_format_info(int, int, int) {}
  void on_data_block(int, int, const void*, int) {}
  void on_int64_event(int64_t, int) {}
  void on_plain_notice() {}
  void on_int64_value(int64_t) {}
  void on_int_value(int) {}
  int64_t query_value() const { return 0; }

  // For tests and the benchmark: the queues of the running pipeline.
  CircularQueue<Packet>* audio_packets() const { return audio_packets_.get(); }
  CircularQueue<Packet>* video_packets() const { return video_packets_.get(); }
  CircularQueue<Frame>* audio_frames() const { return audio_frames_.get(); }
  CircularQueue<Frame>* video_frames() const { return video_frames_.get(); }
  bool has_audio_output() const { return audio_output_ != nullptr; }
  bool has_video_output() const { return video_output_ != nullptr; }
  bool is_initialised() const { return initialised_; }

 private:
  bool enqueue_packet(CircularQueue<Packet>* queue, const void* data, size_t size, int64_t pts,
                      int* result = nullptr);
  int push_encoded_video(const void* data, size_t size, int64_t pts);
  int resume_video_at(const uint8_t* data, size_t size, int64_t pts);
  void derive_output_formats();
  bool fail();

  // Video outputs live in the GUI thread; they are deleted there.
  struct GuiThreadDeleter {
    void operator()(output::VideoOutput* output) const;
  };

  uint32_t id_;
  PlayerType type_;
  std::string source_;
  bool av_sync_enabled_;
  CodecParams audio_codec_;
  CodecParams video_codec_;
  AudioFormat audio_format_;
  AudioFormat audio_output_format_;
  VideoFormat video_format_;
  VideoFormat video_output_format_;
  // Used by the push and the decoding thread; declared before the decoder, which it outlives.
  KeyFrameRequester key_frame_requester_;

  std::unique_ptr<AudioFilterBase> audio_filter_;
  std::unique_ptr<AudioDecoderBase> audio_decoder_;
  std::unique_ptr<VideoFilterBase> video_filter_;
  std::unique_ptr<VideoDecoderBase> video_decoder_;
  std::unique_ptr<DemuxerBase> demuxer_;
  std::unique_ptr<output::AudioOutput> audio_output_;
  std::unique_ptr<output::VideoOutput, GuiThreadDeleter> video_output_;
  std::unique_ptr<AVSync> av_sync_;

  std::shared_ptr<CircularQueue<Packet>> audio_packets_;
  std::shared_ptr<CircularQueue<Packet>> video_packets_;
  std::shared_ptr<CircularQueue<Frame>> audio_frames_;
  std::shared_ptr<CircularQueue<Frame>> video_frames_;

  KeyFrameGate key_frame_gate_;  // video push thread only
  // Video push thread only: the parameter sets of the packets dropped while it waits.
  ParameterSets dropped_sets_;
  bool hevc_ = false;

  int volume_ = 100;
  bool initialised_ = false;
};

}  // namespace ovix_receivers::media
