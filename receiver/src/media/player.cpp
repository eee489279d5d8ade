/*
 * Builds, feeds and tears down the playback pipeline of one cast. Encoded data enters the packet
 * queues, from the push methods or from the demuxer of a URL player; decoders, each given a
 * filter, connect these to the frame queues, which the outputs read. Pushed data without a codec
 * goes straight to a frame queue. Pushes count only between a successful init() and close(). When
 * the video packet queue overflows, the key frame gate holds video back until a key frame, and the
 * parameter sets lost meanwhile are put in front of it.
 */
#include "media/player.h"

#include <QCoreApplication>
#include <QThread>
#include <vector>

#include "common/log_helpers.h"
#include "config/config_manager.h"
#include "media/annexb_key_frame.h"
#include "media/av_sync.h"
#include "media/decoder_bases.h"
#include "media/ff_audio_decoder.h"
#include "media/ff_audio_filter.h"
#include "media/ff_demuxer.h"
#include "media/ff_video_decoder.h"
#include "media/ff_video_filter.h"
#include "media/ffmpeg_log_router.h"
#include "media/ffplay_def.h"
#include "media/media_builders.h"
#include "media/output/audio_output.h"
#include "media/output/video_output.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace ovix_receivers::media {

namespace {
constexpr const char* kCategory = "Player";
}

void Player::GuiThreadDeleter::operator()(output::VideoOutput* output) const {
  // A queued present may still be on its way to the GUI thread: let that thread
  // delete the object, which discards the event with it.
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() != output->thread()) {
    output->deleteLater();
  } else {
    // Either this is already the object's own thread, or there is no application whose event loop
    // could delete it later.
    delete output;
  }
}

Player::Player(PlayerParams&& params)
    : id_(params.id),
      type_(params.type),
      source_(std::move(params.source)),
      av_sync_enabled_(params.av_sync_enabled),
      audio_codec_(std::move(params.audio_codec)),
      video_codec_(std::move(params.video_codec)),
      audio_format_(params.audio_format),
      audio_output_format_(params.audio_output_format),
      video_format_(params.video_format),
      video_output_format_(params.video_output_format),
      key_frame_requester_(std::move(params.request_key_frame), std::move(params.now_ms)),
      key_frame_gate_(&key_frame_requester_) {
  // Must come before the next line, which builds the parameter set store for the same codec.
  hevc_ = to_av_codec_id(video_codec_.codec) == AV_CODEC_ID_HEVC;
  dropped_sets_ = ParameterSets(hevc_);
  // Leaves the caller's object in its default state instead of partly moved from.
  params = PlayerParams();
}

// close() stops the queues but keeps them, so the queue accessors still return them until the
// player is destroyed or init() makes new ones.
Player::~Player() {
  close();
  audio_packets_.reset();
  video_packets_.reset();
  audio_frames_.reset();
  video_frames_.reset();
}

// Output audio is 16-bit, hence the factor 2: 44100 Hz with 2 channels gives 176400 bytes per
// second. Rate and channel count carry over from the input, and video keeps its input format
// altogether.
void Player::derive_output_formats() {
  audio_output_format_ = audio_format_;
  audio_output_format_.sample_format = FormatCode{kOwnS16, kFormatKindOwn};
  audio_output_format_.bytes_per_second = audio_format_.sample_rate * audio_format_.channels * 2;
  video_output_format_ = video_format_;
}

// Lets init() give up at any step: close() copes with a half-built pipeline and clears
// initialised_, so init() can be tried again.
bool Player::fail() {
  close();
  return false;
}

// A repeated call on a running player changes nothing and reports success. After close() it builds
// a new pipeline with new queues, since the old ones were stopped.
bool Player::init() {
  if (initialised_) return true;
  initialised_ = true;

  audio_packets_ = std::make_shared<CircularQueue<Packet>>(kPacketQueueSlots);
  video_packets_ = std::make_shared<CircularQueue<Packet>>(kPacketQueueSlots);
  audio_frames_ = std::make_shared<CircularQueue<Frame>>(kFrameQueueSlots);
  video_frames_ = std::make_shared<CircularQueue<Frame>>(kFrameQueueSlots);
  av_sync_ = std::make_unique<AVSync>(av_sync_enabled_);

  if (type_ == kPlayerUrl) {
    demuxer_ = std::make_unique<FFDemuxer>();
    // Has to come first: the codec parameters and formats handed over here are what the later
    // steps use to choose decoders and derive the output formats.
    if (!demuxer_->open(source_, audio_packets_, video_packets_, &audio_codec_, &audio_format_, &video_codec_,
                        &video_format_)) {
      log_at(kCategory, common::LogLevel::Error, "demuxer initialization failed for player %u", id_);
      return fail();
    }
  }
  derive_output_formats();

  // The filters are made before the decoders, which receive a raw pointer to them on opening.
  audio_filter_ = std::make_unique<FFAudioFilter>();
  if (!audio_filter_->set_output_format(&audio_output_format_)) {
    log_at(kCategory, common::LogLevel::Error, "audio filter output configuration failed for player %u", id_);
    log_at(kCategory, common::LogLevel::Error, "audio filter creation failed for player %u", id_);
    return fail();
  }
  log_at(kCategory, common::LogLevel::Info, "audio filter created for player %u", id_);
  video_filter_ = std::make_unique<FFVideoFilter>();
  if (!video_filter_->set_output_format(&video_output_format_)) {
    log_at(kCategory, common::LogLevel::Error, "video filter output configuration failed for player %u", id_);
    log_at(kCategory, common::LogLevel::Error, "video filter creation failed for player %u", id_);
    return fail();
  }
  log_at(kCategory, common::LogLevel::Info, "video filter created for player %u", id_);

  // Without a codec there is no decoder, and push_audio_data() then treats its input as PCM. Video
  // follows the same rule with raw pictures.
  if (codec_is_set(audio_codec_.codec)) {
    audio_decoder_ = std::make_unique<FFAudioDecoder>();
    if (!audio_decoder_->open(audio_codec_, &audio_format_, audio_filter_.get(), audio_packets_,
                              audio_frames_)) {
      log_at(kCategory, common::LogLevel::Error, "audio decoder initialization failed for player %u", id_);
      return fail();
    }
  }
  if (codec_is_set(video_codec_.codec)) {
    // Held by its concrete type until the requester is set; after that the base pointer is enough.
    auto video_decoder = std::make_unique<FFVideoDecoder>();
    video_decoder->set_key_frame_requester(&key_frame_requester_);
    video_decoder_ = std::move(video_decoder);
    const int mode =
        config::ConfigManager::instance().decoderMode() != 0 ? kDecoderModeHardware : kDecoderModeSoftware;
    if (!video_decoder_->open(video_codec_, &video_format_, video_filter_.get(), mode, video_packets_,
                              video_frames_)) {
      log_at(kCategory, common::LogLevel::Error, "video decoder initialization failed for player %u", id_);
      return fail();
    }
    log_at(kCategory, common::LogLevel::Info, "video decoder opened for player %u", id_);
  }
  // Derived again because the decoders were handed the input formats on opening, so the outputs
  // start from what these hold now. The values change in place, in the same objects the filters
  // were given.
  derive_output_formats();

  audio_output_ = std::make_unique<output::AudioOutput>();
  // Applies a volume that was set before init(), or before an earlier close().
  audio_output_->set_volume(volume_);
  // A failed output is logged but does not fail init(): a cast without a sound device still shows
  // its pictures.
  if (audio_output_->start(&audio_output_format_, audio_frames_.get(), av_sync_.get())) {
    log_at(kCategory, common::LogLevel::Info, "audio output created and initialized for player %u", id_);
  } else {
    log_at(kCategory, common::LogLevel::Warn,
           "audio output device initialization failed for player %u; audio output object "
           "remains available",
           id_);
  }

  // std::make_unique cannot be used with a custom deleter.
  video_output_.reset(new output::VideoOutput());
  if (QCoreApplication* app = QCoreApplication::instance()) {
    // Must happen before start(), so that the first present signal is already delivered to the GUI
    // thread. Qt allows the move only from the thread the object currently lives in, here the one
    // that created it.
    video_output_->moveToThread(app->thread());
  }
  if (video_output_->start(&video_output_format_, video_frames_.get(), av_sync_.get())) {
    log_at(kCategory, common::LogLevel::Info, "video output created and initialized for player %u", id_);
  } else {
    log_at(kCategory, common::LogLevel::Warn,
           "video output render-thread initialization failed for player %u; video output "
           "object remains available",
           id_);
  }
  return true;
}

// Tears down against the direction of the pointers: whatever holds a raw pointer goes before the
// thing it points to. The queues are stopped first, so that threads waiting on them can return
// before they are closed. Each step tests its own pointer, which makes a second call or a partly
// built pipeline harmless.
void Player::close() {
  if (audio_packets_) audio_packets_->stop();
  if (video_packets_) video_packets_->stop();
  if (audio_frames_) audio_frames_->stop();
  if (video_frames_) video_frames_->stop();
  if (demuxer_) {
    demuxer_->close();
    demuxer_.reset();
  }
  if (audio_decoder_) {
    audio_decoder_->close();
    audio_decoder_.reset();
  }
  if (video_decoder_) {
    video_decoder_->close();
    video_decoder_.reset();
  }
  if (video_output_) {
    log_at(kCategory, common::LogLevel::Info, "closing video output for player %u", id_);
    video_output_->stop();  // joins the pacing thread before the GUI thread deletes it
    video_output_.reset();
    log_at(kCategory, common::LogLevel::Info, "video output closed for player %u", id_);
  }
  if (audio_output_) {
    log_at(kCategory, common::LogLevel::Info, "closing audio output for player %u", id_);
    audio_output_->stop();
    audio_output_.reset();
    log_at(kCategory, common::LogLevel::Info, "audio output closed for player %u", id_);
  }
  if (audio_filter_) {
    log_at(kCategory, common::LogLevel::Info, "closing audio filter for player %u", id_);
    audio_filter_->close();
    audio_filter_.reset();
    log_at(kCategory, common::LogLevel::Info, "audio filter closed for player %u", id_);
  }
  if (video_filter_) {
    log_at(kCategory, common::LogLevel::Info, "closing video filter for player %u", id_);
    video_filter_->close();
    video_filter_.reset();
    log_at(kCategory, common::LogLevel::Info, "video filter closed for player %u", id_);
  }
  // Last of the parts, because both outputs hold a raw pointer to the clock until they are
  // stopped.
  av_sync_.reset();
  initialised_ = false;
  // A fault that came to the end of the cast gets its count now, not with a line that may never come.
  FFmpegLogRouter::flush();
}

bool Player::enqueue_packet(CircularQueue<Packet>* queue, const void* data, size_t size, int64_t pts,
                            int* result) {
  // Preset so that a missing queue or a packet that could not be built is not mistaken for a full
  // queue, the one result on which push_encoded_video() drops what is queued.
  if (result) *result = QueueResult::stopped;
  if (!queue) {
    log_at(kCategory, common::LogLevel::Error, "cannot enqueue packet: queue is null");
    return false;
  }
  Packet packet;
  if (!make_packet_from_data(data, size, pts, &packet)) {
    log_at(kCategory, common::LogLevel::Error, "make_packet_from_data failed: data=%p size=%zu pts=%lld",
           data, size, static_cast<long long>(pts));
    return false;
  }
  const int pushed = queue->try_push(packet);
  if (result) *result = pushed;
  return pushed == QueueResult::ok;
}

// A packet lost to a full queue breaks every picture after it up to the next key frame:
// what is queued is dropped too, and nothing is decoded until a key frame comes. The
// parameter sets of what is dropped are kept for the picture decoding resumes at.
int Player::push_encoded_video(const void* data, size_t size, int64_t pts) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The access unit is looked into only while waiting for a key frame or after a loss.
  auto is_key = [&] { return annexb_has_key_frame(bytes, size, hevc_); };
  if (key_frame_gate_.waiting()) {
    // Read before admit(), so that the log line gives the count as it stood before this packet.
    const uint64_t dropped = key_frame_gate_.dropped();
    if (!key_frame_gate_.admit(is_key())) {
      dropped_sets_.remember(bytes, size);
      return 0;
    }
    log_at(kCategory, common::LogLevel::Info,
           "video decoding resumes at a key frame for player %u after %llu dropped packets", id_,
           static_cast<unsigned long long>(dropped));
    return resume_video_at(bytes, size, pts);
  }
  int result = QueueResult::ok;
  if (enqueue_packet(video_packets_.get(), data, size, pts, &result)) return static_cast<int>(size);
  // A stopped queue or a packet that could not be built ends here, without touching what is
  // queued.
  if (result != QueueResult::full) return 0;
  const size_t cleared = video_packets_->clear([this](const Packet& packet) {
    // Only this kind of handle holds an H_PACKET_DATA; the cast below would be wrong for another.
    if (packet.data.type_of() != kHandlePacketData) return;
    const auto* record = static_cast<const H_PACKET_DATA*>(packet.data.get());
    dropped_sets_.remember(static_cast<const uint8_t*>(record->data), record->size);
  });
  log_at(kCategory, common::LogLevel::Warn,
         "video decoding fell behind for player %u: dropped %zu queued packets, resuming at "
         "the next key frame",
         id_, cleared);
  // The packet that found the queue full may itself be a key frame. It then goes into the emptied
  // queue at once, and the gate never closes.
  if (is_key()) return resume_video_at(bytes, size, pts);
  // Taken after the queued packets because it is newer: its sets must replace theirs, not the
  // other way round.
  dropped_sets_.remember(bytes, size);
  key_frame_gate_.start_waiting();
  return 0;
}

// Queues the key frame behind the parameter sets dropped before it, which it may need (a
// sender that sends them in packets of their own, or only when they change).
int Player::resume_video_at(const uint8_t* data, size_t size, int64_t pts) {
  // Nothing to put in front, so the key frame is queued as it came, without building a joined
  // buffer.
  if (dropped_sets_.empty()) {
    return enqueue_packet(video_packets_.get(), data, size, pts) ? static_cast<int>(size) : 0;
  }
  std::vector<uint8_t> joined = dropped_sets_.annexb();
  // Cleared once they are joined, so that a later loss does not bring back sets from before this
  // key frame.
  dropped_sets_.clear();
  // The key frame comes second, so sets of its own follow the remembered ones and take effect over
  // those with the same id.
  joined.insert(joined.end(), data, data + size);
  // Returns the caller's size, not the joined one: 40 bytes of sets before a picture of 5000 queue
  // 5040 bytes and return 5000.
  return enqueue_packet(video_packets_.get(), joined.data(), joined.size(), pts) ? static_cast<int>(size) : 0;
}

int Player::push_audio_data(const void* data, size_t size, int64_t pts) {
  if (!data || size == 0 || !initialised_) return 0;
  if (codec_is_set(audio_codec_.codec)) {
    return enqueue_packet(audio_packets_.get(), data, size, pts) ? static_cast<int>(size) : 0;
  }
  // PCM goes past the decoder. If the frame queue is full, only this unit is lost and the queued
  // ones stay.
  Frame frame;
  if (!make_pcm_frame(audio_format_, data, size, pts, &frame)) return 0;
  return audio_frames_->try_push(frame) == QueueResult::ok ? static_cast<int>(size) : 0;
}

int Player::push_video_data(const void* data, size_t size, int64_t pts) {
  if (!data || size == 0 || !initialised_) return 0;
  if (codec_is_set(video_codec_.codec)) return push_encoded_video(data, size, pts);
  // Raw pictures do not depend on each other, so a full queue costs just this one and needs no
  // wait for a key frame.
  Frame frame;
  if (!make_raw_video_frame(video_format_, data, size, pts, &frame)) return 0;
  return video_frames_->try_push(frame) == QueueResult::ok ? static_cast<int>(size) : 0;
}

// Refused before init() and after close(). The renderer is held by the video output alone, so it
// has to be set again after a new init().
bool Player::set_renderer(output::IVideoRander* renderer) {
  if (!initialised_ || !video_output_) return false;
  video_output_->set_renderer(renderer);
  return true;
}

void Player::set_volume(int volume) {
  // Remembered even without an output, for init() to pass on.
  volume_ = volume;
  if (audio_output_) audio_output_->set_volume(volume);
}

// A new image also makes the cursor visible. An empty one is ignored and does not hide it;
// hide_cursor() does that.
void Player::set_cursor_image(const void* png, size_t size) {
  if (!png || size == 0 || !video_output_) return;
  video_output_->set_cursor_image(png, size);
  video_output_->show_cursor();
}

void Player::set_cursor_position(int x, int y) {
  if (video_output_) {
    // The casts do not clamp, so callers must pass coordinates that fit into 16 bits.
    video_output_->set_cursor_position(static_cast<int16_t>(x), static_cast<int16_t>(y));
  }
}

void Player::hide_cursor() {
  if (video_output_) video_output_->hide_cursor();
}

}  // namespace ovix_receivers::media
