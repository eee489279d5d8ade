#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <thread>

#include "media/circular_queue.h"
#include "media/frame.h"
#include "media/media_formats.h"

namespace ovix_receivers::media {
class AVSync;
}

namespace ovix_receivers::media::output {

// Plays one player's PCM on the default output device. Its thread owns the QAudioOutput
// and runs a Qt event loop, which Qt's audio backends need for their timers.
class AudioOutput {
 public:
  AudioOutput() = default;
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Waits at most `open_timeout_ms` for the device; a device that answers later is
  // closed again by its thread and the output stays silent until stop.
  bool start(const AudioFormat* format, CircularQueue<Frame>* frames, AVSync* sync,
             int open_timeout_ms = kDefaultOpenTimeoutMs);
  void stop();
  void set_volume(int volume);

  static constexpr int kDefaultOpenTimeoutMs = 1000;

 private:
  void run(std::promise<bool> opened);

  const AudioFormat* format_ = nullptr;
  CircularQueue<Frame>* frames_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> volume_{100};
  AVSync* sync_ = nullptr;
};

}  // namespace ovix_receivers::media::output
