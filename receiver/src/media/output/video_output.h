#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "media/circular_queue.h"
#include "media/frame.h"
#include "media/media_formats.h"
#include "media/output/i_video_rander.h"

namespace ovix_receivers::media {
class AVSync;
}

namespace ovix_receivers::media::output {

// Builds the renderer's description of a picture; false when it does not match the
// output's pixel format class.
bool make_render_frame(const Frame& picture, int output_pixel_format, RenderFrame* out);

// Last stage of a player's video: a pacing thread takes one picture at a time, asks the
// sync clock when to show it and hands it to the GUI thread, where the renderer draws it.
// Without A/V sync it takes the newest queued picture and releases the older ones, so
// the screen stays at most one picture behind whatever the display's refresh rate.
class VideoOutput : public QObject {
  Q_OBJECT

 public:
  VideoOutput();
  ~VideoOutput() override;

  bool start(const VideoFormat* format, CircularQueue<Frame>* frames, AVSync* sync);
  void stop();
  void set_renderer(IVideoRander* renderer);

  void set_cursor_position(int16_t x, int16_t y);
  void set_cursor_image(const void* png, size_t size);
  void show_cursor();
  void hide_cursor();

  bool has_renderer() const;

 signals:
  void sig_present_frame();

 public slots:
  void slot_present_frame();

 private:
  void render_loop();
  void pace();
  // Sync off: swaps `picture` for the newest queued one, releasing those in between.
  void take_newest(Frame& picture);
  void report_released();  // one line for a burst of presents that released older pictures
  void release_pending();  // caller owns the pending picture (see the ready flag)
  void mark_ready();

  CircularQueue<Frame>* frames_ = nullptr;
  const VideoFormat* format_ = nullptr;
  std::thread thread_;
  mutable std::shared_mutex renderer_lock_;
  IVideoRander* renderer_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ready_{true};
  AVSync* sync_ = nullptr;
  Frame pending_;
  // Publishes the pending picture to the GUI thread; the queued signal alone carries no
  // ordering our own code can rely on (Qt's event queue locks are invisible to it).
  std::atomic<bool> has_pending_{false};
  // The pacing thread sleeps here while the GUI thread holds the pending picture.
  std::mutex ready_mutex_;
  std::condition_variable ready_changed_;
  // Pacing thread only: the pictures released in the current burst.
  static constexpr int64_t kBurstQuietMs = 1000;
  static constexpr int64_t kBurstReportMs = 10000;
  uint64_t released_in_burst_ = 0;
  std::chrono::steady_clock::time_point burst_start_;
  std::chrono::steady_clock::time_point last_release_;
};

}  // namespace ovix_receivers::media::output
