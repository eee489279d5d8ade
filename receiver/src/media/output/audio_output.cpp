/*
 * Plays interleaved audio blocks from a queue on the default device, using a thread that creates
 * and drives the Qt audio objects itself. Starting launches that thread and waits for a promise
 * telling whether the device opened. The thread then runs an event loop in which each timer tick
 * does one round: take a block if none is pending, write what the device accepts and advance the
 * audio clock. Other threads reach it only through the stop flag and the volume, which it reads
 * between writes. After a start that timed out, stop has to be called to join the thread.
 */
#include "media/output/audio_output.h"

#include <QAudioFormat>
#include <QAudioOutput>
#include <QEventLoop>
#include <QIODevice>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>

#include "common/log_helpers.h"
#include "media/av_sync.h"
#include "media/ffplay_def.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace ovix_receivers::media::output {

namespace {

constexpr const char* kCategory = "AudioOutput";
// Bounds how long a round blocks on an empty queue, and so how late the thread notices stop_
// there.
constexpr int64_t kPopTimeoutMs = 20;

int clamp_volume(int volume) { return std::clamp(volume, 0, 100); }

// An underrun only means that the device ran out of data, which the next write cures, so it does
// not end playback.
bool usable_error(QAudio::Error error) { return error == QAudio::NoError || error == QAudio::UnderrunError; }

// What a pending block offers to the device: its bytes and how many of them.
struct BlockView {
  const uint8_t* data = nullptr;
  int size = 0;
};

// Checks a block against the output's interleaved format; false when it cannot be played.
bool view_block(const Frame& block, int output_format, const AudioFormat& format, BlockView* view) {
  // The device gets one run of bytes from plane 0, which a planar format with a plane per channel
  // cannot supply.
  if (output_format < 0 || av_sample_fmt_is_planar(static_cast<AVSampleFormat>(output_format))) {
    return false;
  }
  int sample_format, rate, channels, samples;
  const uint8_t* data;
  // An AVFrame brings no byte count of its own here, so this value lets it pass the size check
  // below; the receiver's own frames replace it with their stored size.
  size_t stored = SIZE_MAX;
  if (block.data.type_of() == kHandleAvFrame) {
    const auto* av = static_cast<const AVFrame*>(block.data.get());
    sample_format = av->format;
    rate = av->sample_rate;
    channels = av->ch_layout.nb_channels;
    samples = av->nb_samples;
    data = av->data[0];
  } else if (block.data.type_of() == kHandleFrameData) {
    const auto* raw = static_cast<const H_FRAME_DATA*>(block.data.get());
    sample_format = to_av_sample_format(block.format);
    rate = block.sample_rate;
    channels = block.channels;
    samples = block.nb_samples;
    data = raw->data[0];
    stored = raw->size[0];
  } else {
    return false;
  }
  if (sample_format != output_format || rate != format.sample_rate || channels != format.channels ||
      samples < 1 || !data) {
    return false;
  }
  // Alignment 1 means no padding: 1024 samples of S16 stereo give 4096 bytes.
  const int size =
      av_samples_get_buffer_size(nullptr, channels, samples, static_cast<AVSampleFormat>(sample_format), 1);
  if (size <= 0 || stored < static_cast<size_t>(size)) return false;
  view->data = data;
  view->size = size;
  return true;
}

}  // namespace

AudioOutput::~AudioOutput() { stop(); }

bool AudioOutput::start(const AudioFormat* format, CircularQueue<Frame>* frames, AVSync* sync,
                        int open_timeout_ms) {
  if (thread_.joinable() || !format || !frames || !sync || format->sample_rate <= 0 ||
      format->channels <= 0) {
    return false;
  }
  // Only the pointers are kept, so the format, queue and sync must outlive the thread.
  format_ = format;
  frames_ = frames;
  sync_ = sync;
  stop_ = false;
  std::promise<bool> opened;
  std::future<bool> result = opened.get_future();
  try {
    // The promise moves into the thread because start may time out and return before the device
    // answers.
    thread_ = std::thread([this, promise = std::move(opened)]() mutable { run(std::move(promise)); });
  } catch (const std::system_error&) {
    stop_ = true;
    format_ = nullptr;
    frames_ = nullptr;
    sync_ = nullptr;
    return false;
  }
  // The caller may hold the player manager's lock on the engine's reactor thread.
  if (result.wait_for(std::chrono::milliseconds(open_timeout_ms)) != std::future_status::ready) {
    log_at(kCategory, common::LogLevel::Error, "audio device did not open within %d ms", open_timeout_ms);
    // The three pointers stay set, since the thread may still be reading them. It also stays
    // joinable, which makes another start fail until stop has run.
    stop_ = true;  // the thread closes the device once it answers; stop joins it
    return false;
  }
  if (result.get()) return true;
  // The thread reported failure just before returning, so this join is short, and the output can
  // be started again.
  thread_.join();
  format_ = nullptr;
  frames_ = nullptr;
  sync_ = nullptr;
  return false;
}

void AudioOutput::stop() {
  // Set before the join, or the thread would go on playing and the join would not return. The
  // pointers are cleared only after it.
  stop_ = true;
  if (thread_.joinable()) {
    log_at(kCategory, common::LogLevel::Info, "waiting for audio output thread to exit");
    thread_.join();
    log_at(kCategory, common::LogLevel::Info, "audio output thread exited");
  }
  format_ = nullptr;
  frames_ = nullptr;
  sync_ = nullptr;
}

// Just stores the value; the output thread applies it to the device before its next write.
void AudioOutput::set_volume(int volume) { volume_ = clamp_volume(volume); }

void AudioOutput::run(std::promise<bool> opened) {
  const AudioFormat& format = *format_;
  const int output_format = to_av_sample_format(format.sample_format);
  QAudioFormat device_format;
  device_format.setCodec(QStringLiteral("audio/pcm"));
  device_format.setSampleRate(format.sample_rate);
  device_format.setChannelCount(format.channels);
  device_format.setByteOrder(QAudioFormat::LittleEndian);
  if (output_format == AV_SAMPLE_FMT_S16) {
    device_format.setSampleType(QAudioFormat::SignedInt);
    device_format.setSampleSize(16);
  } else if (output_format == AV_SAMPLE_FMT_FLT) {
    device_format.setSampleType(QAudioFormat::Float);
    device_format.setSampleSize(32);
  }
  if (!device_format.isValid()) {
    log_at(kCategory, common::LogLevel::Error, "audio output thread could not create a valid QAudioFormat");
    // Each way out of the opening phase sets the promise exactly once, as start is waiting for it.
    opened.set_value(false);
    return;
  }

  // The loop first: it gives this thread the event dispatcher that the device's timers need.
  QEventLoop loop;
  auto output = std::make_unique<QAudioOutput>(device_format);
  int applied_volume = clamp_volume(volume_);
  // Qt takes a volume from 0.0 to 1.0, so 40 becomes 0.4.
  output->setVolume(applied_volume / 100.0);
  QIODevice* device = output->start();
  if (!device || !usable_error(output->error())) {
    log_at(kCategory, common::LogLevel::Error,
           "failed to start default audio device: error=%d state=%d device=%p bytes_free=%d",
           static_cast<int>(output->error()), static_cast<int>(output->state()),
           static_cast<const void*>(device), output->bytesFree());
    output->stop();
    opened.set_value(false);
    return;
  }
  log_at(kCategory, common::LogLevel::Info, "default audio device opened on audio output thread");
  // If start has already given up, this result goes unread, and the first tick sees stop_ and ends
  // the loop.
  opened.set_value(true);

  // Both outlive a round because the device may take only part of a block; written is the offset
  // where the next round goes on.
  Frame pending;
  int written = 0;
  bool first_write_logged = false;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);

  // One round of the write loop (device state, next frame, as much as the device takes);
  // returns the pause before the next round in ms, or -1 to end the thread.
  auto round = [&]() -> int {
    if (!usable_error(output->error())) {
      log_at(kCategory, common::LogLevel::Error, "audio device write failed, error=%d",
             static_cast<int>(output->error()));
      return -1;
    }
    if (output->state() == QAudio::StoppedState) {
      log_at(kCategory, common::LogLevel::Error, "audio device stopped unexpectedly");
      return -1;
    }
    if (!pending.data.has_data()) {
      const int popped = frames_->pop_for(pending, kPopTimeoutMs);
      // An empty queue is no error: a pause of 0 returns to the event loop, which checks stop_
      // before trying again.
      if (popped == QueueResult::empty) return 0;
      if (popped != QueueResult::ok) {
        log_at(kCategory, common::LogLevel::Info,
               "audio output thread exited because input queue stopped: result=%d", popped);
        return -1;
      }
      written = 0;
    }
    BlockView view;
    if (!view_block(pending, output_format, format, &view)) {
      log_at(kCategory, common::LogLevel::Error, "pending audio frame became incompatible: type=%d",
             pending.data.type_of());
      // The block is dropped and playback goes on with the next one; a single bad block does not
      // end the thread.
      pending = Frame();
      return 0;
    }
    // The block is used up; the next round pops another and resets written.
    if (written >= view.size) {
      pending = Frame();
      return 0;
    }
    const int volume = clamp_volume(volume_);
    if (volume != applied_volume) {
      applied_volume = volume;
      output->setVolume(volume / 100.0);
    }
    const int free_bytes = output->bytesFree();
    // The device buffer is full, so wait 1 ms instead of spinning.
    if (free_bytes <= 0) return 1;
    const qint64 count = device->write(reinterpret_cast<const char*>(view.data) + written,
                                       std::min(free_bytes, view.size - written));
    if (count <= 0) return 1;
    if (!first_write_logged) {
      first_write_logged = true;
      log_at(kCategory, common::LogLevel::Info, "first PCM buffer written: %lld bytes",
             static_cast<long long>(count));
    }
    written += static_cast<int>(count);
    if (pending.pts != kNoPts) {
      const int bytes_per_second = format.bytes_per_second;
      const int free_after = output->bytesFree();
      if (bytes_per_second < 1 || output->bufferSize() < 1 || free_after < 0) {
        sync_->update_audio_clock(pending.pts);
      } else {
        // Advances by the play time of the bytes written so far: with pts 1000000, 1920 bytes at
        // 192000 per second add 10000, giving 1010000. The 64-bit cast keeps the product from
        // overflowing.
        sync_->update_audio_clock(pending.pts + static_cast<int64_t>(written) * 1000000 / bytes_per_second);
      }
    }
    return 0;
  };

  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (stop_) {
      loop.quit();
      return;
    }
    const int pause = round();
    if (pause < 0) {
      loop.quit();
      return;
    }
    // Rearmed only after the round is done, so rounds never overlap and each one picks its own
    // delay.
    tick.start(pause);
  });
  tick.setSingleShot(true);
  tick.start(0);
  loop.exec();

  // Reached after a stop, a device error or the end of the queue; the device is closed here, on
  // the thread that opened it.
  output->stop();
  log_at(kCategory, common::LogLevel::Info, "audio output thread exited");
  pending = Frame();
  output.reset();
}

}  // namespace ovix_receivers::media::output
