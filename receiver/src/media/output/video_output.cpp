/*
 * Shows queued pictures when the sync clock says they are due. The pacing thread pops a picture
 * into the single pending slot, waits out its delay and emits a queued signal; the slot function
 * on the object's own thread describes the picture, gives it to the renderer, frees it and lets
 * the pacing thread go on. The pending picture thus has one owner at a time: the pacing thread
 * takes it by clearing ready_ and gives it away by setting has_pending_. stop() joins that thread
 * first and only then clears what a late signal could still reach.
 */
#include "media/output/video_output.h"

#include <chrono>
#include <system_error>

#include "common/log_helpers.h"
#include "media/av_sync.h"
#include "media/ffplay_def.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace ovix_receivers::media::output {

namespace {

constexpr const char* kCategory = "VideoOutput";

int pixel_class(int format) {
  switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      return kRenderFormatYuv420p;
    case AV_PIX_FMT_NV12:
      return kRenderFormatNv12;
    default:
      return kRenderFormatNone;
  }
}

}  // namespace

// Writes `out` on success only. The result borrows the picture's planes, so the picture must
// outlive its use.
bool make_render_frame(const Frame& picture, int output_pixel_format, RenderFrame* out) {
  if (!picture.data.has_data() || !out) return false;
  const int output_class = pixel_class(output_pixel_format);
  RenderFrame frame;
  if (picture.data.type_of() == kHandleAvFrame) {
    const auto* av = static_cast<const AVFrame*>(picture.data.get());
    const int picture_class = pixel_class(av->format);
    // Unsupported formats all map to the none class, so equality alone would let two of them
    // match. Comparing classes lets a YUVJ420P picture through for a YUV420P output, but not an
    // NV12 one.
    if (picture_class == kRenderFormatNone || picture_class != output_class) return false;
    frame.format = picture_class;
    frame.width = av->width;
    frame.height = av->height;
    for (int i = 0; i < 3; ++i) {
      frame.planes[i] = av->data[i];
      frame.strides[i] = av->linesize[i];
    }
    frame.full_range = av->format == AV_PIX_FMT_YUVJ420P || av->color_range == AVCOL_RANGE_JPEG;
  } else if (picture.data.type_of() == kHandleFrameData) {
    const auto* raw = static_cast<const H_FRAME_DATA*>(picture.data.get());
    const int picture_class = pixel_class(to_av_pixel_format(picture.format));
    if (picture_class == kRenderFormatNone || picture_class != output_class || picture.width <= 0 ||
        picture.height <= 0) {
      return false;
    }
    frame.format = picture_class;
    frame.width = picture.width;
    frame.height = picture.height;
    for (int i = 0; i < 3; ++i) {
      frame.planes[i] = raw->data[i];
      frame.strides[i] = raw->linesize[i];
    }
    if (!frame.planes[0] || frame.strides[0] <= 0) return false;
  } else {
    return false;
  }
  *out = frame;
  return true;
}

VideoOutput::VideoOutput() : QObject(nullptr) {
  // Queued, so that emitting from the pacing thread only posts an event: drawing runs in the
  // thread this object lives in.
  connect(this, &VideoOutput::sig_present_frame, this, &VideoOutput::slot_present_frame,
          Qt::QueuedConnection);
}

VideoOutput::~VideoOutput() { stop(); }

// Keeps the pointers, not copies: format, queue and clock must stay valid until stop(). A second
// start without a stop in between is refused.
bool VideoOutput::start(const VideoFormat* format, CircularQueue<Frame>* frames, AVSync* sync) {
  if (thread_.joinable() || !format || !frames || !sync) return false;
  const int pixel_format = to_av_pixel_format(format->pixel_format);
  if (pixel_format != AV_PIX_FMT_YUV420P && pixel_format != AV_PIX_FMT_YUVJ420P &&
      pixel_format != AV_PIX_FMT_NV12) {
    return false;
  }
  format_ = format;
  frames_ = frames;
  sync_ = sync;
  release_pending();
  ready_ = true;
  stop_ = false;
  try {
    thread_ = std::thread([this] { render_loop(); });
  } catch (const std::system_error&) {
    frames_ = nullptr;
    sync_ = nullptr;
    return false;
  }
  return true;
}

// Raises the flag before waking both places where the pacing thread can sleep, or the join would
// wait for a sleeping thread. Must not be called from inside present(), which runs under the
// shared side of the lock taken exclusively here.
void VideoOutput::stop() {
  stop_ = true;
  {
    // Notifying under the mutex means that a thread which has just tested the flag is already
    // asleep when the call comes, and cannot miss it.
    std::lock_guard<std::mutex> lock(ready_mutex_);
    ready_changed_.notify_all();
  }
  if (frames_) frames_->wake_waiters();  // a pacing thread waiting for a picture sees stop
  if (thread_.joinable()) thread_.join();
  // Exclusive: waits for a present that is running on the GUI thread, and no later
  // present touches the pending picture once the stop flag is seen under this lock.
  std::unique_lock<std::shared_mutex> lock(renderer_lock_);
  release_pending();
  frames_ = nullptr;
  format_ = nullptr;
  sync_ = nullptr;
  ready_ = true;
  renderer_ = nullptr;
}

void VideoOutput::set_renderer(IVideoRander* renderer) {
  std::unique_lock<std::shared_mutex> lock(renderer_lock_);
  renderer_ = renderer;
}

bool VideoOutput::has_renderer() const {
  std::shared_lock<std::shared_mutex> lock(renderer_lock_);
  return renderer_ != nullptr;
}

void VideoOutput::set_cursor_position(int16_t x, int16_t y) {
  if (renderer_) renderer_->set_cursor_position(x, y);
}

void VideoOutput::set_cursor_image(const void* png, size_t size) {
  if (renderer_) renderer_->set_cursor_image(png, size);
}

void VideoOutput::show_cursor() {
  if (renderer_) renderer_->show_cursor();
}

void VideoOutput::hide_cursor() {
  if (renderer_) renderer_->hide_cursor();
}

void VideoOutput::release_pending() {
  pending_ = Frame();
  has_pending_ = false;
}

void VideoOutput::mark_ready() {
  std::lock_guard<std::mutex> lock(ready_mutex_);
  ready_ = true;
  ready_changed_.notify_all();
}

void VideoOutput::take_newest(Frame& picture) {
  uint64_t released = 0;
  Frame newer;
  // With A in hand and B and C queued, the loop ends with C in `picture` and a count of 2, for A
  // and B.
  while (frames_->try_pop(newer) == QueueResult::ok) {
    picture = std::move(newer);  // the older picture is released here
    ++released;
  }
  const auto now = std::chrono::steady_clock::now();
  if (released > 0) {
    if (released_in_burst_ == 0) burst_start_ = now;
    released_in_burst_ += released;
    last_release_ = now;
  }
  // A burst ends after a quiet second; one that goes on is reported every ten seconds.
  if (released_in_burst_ > 0 && (now - last_release_ >= std::chrono::milliseconds(kBurstQuietMs) ||
                                 now - burst_start_ >= std::chrono::milliseconds(kBurstReportMs))) {
    report_released();
  }
}

void VideoOutput::report_released() {
  if (released_in_burst_ == 0) return;
  log_at(kCategory, common::LogLevel::Info, "showed the newest picture, released %llu older ones",
         static_cast<unsigned long long>(released_in_burst_));
  released_in_burst_ = 0;
}

void VideoOutput::render_loop() {
  pace();
  report_released();
}

void VideoOutput::pace() {
  while (!stop_) {
    if (!ready_) {
      // The GUI thread holds the picture: sleep until it is done or we stop.
      std::unique_lock<std::mutex> lock(ready_mutex_);
      ready_changed_.wait(lock, [this] { return ready_ || stop_; });
      continue;
    }
    Frame picture;
    const int popped = frames_->pop_unless(picture, stop_);
    if (popped == QueueResult::empty) continue;
    if (popped != QueueResult::ok) return;
    // Without the clock no picture is due later than another: the newest one wins.
    if (!sync_->enabled()) take_newest(picture);
    ready_ = false;
    const int64_t pts = picture.pts;
    pending_ = std::move(picture);
    for (;;) {
      bool drop = false;
      // Asked afresh after each wait, because the clock may have moved meanwhile: a delay of 15
      // sleeps up to 15 ms, and the picture goes out only once the answer is 0 or less.
      const int64_t delay = sync_->compute_video_delay(&drop, pts);
      if (drop) {
        sync_->update_video_clock(pts);
        release_pending();
        // The only thread that waits for ready_ is this one, so a picture dropped here needs no
        // notify.
        ready_ = true;
        break;
      }
      if (delay <= 0) {
        sync_->update_video_clock(pts);
        has_pending_ = true;  // from here on the GUI thread owns the picture
        emit sig_present_frame();
        break;
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
      std::unique_lock<std::mutex> lock(ready_mutex_);
      ready_changed_.wait_until(lock, deadline, [this] { return stop_.load(); });
      // The picture stays in the slot; stop() releases it after the join.
      if (stop_) return;
    }
  }
}

void VideoOutput::slot_present_frame() {
  std::shared_lock<std::shared_mutex> lock(renderer_lock_);
  if (stop_ || !has_pending_) return;  // stop released the picture already
  RenderFrame frame;
  const int output_format = format_ ? to_av_pixel_format(format_->pixel_format) : -1;
  // A refused picture, or one with no renderer set, is still released and followed by
  // mark_ready(); otherwise the pacing thread would sleep until stop.
  if (!make_render_frame(pending_, output_format, &frame)) {
    log_at(kCategory, common::LogLevel::Warn, "discarded frame that does not match video output format");
  } else if (renderer_) {
    renderer_->present(frame);
  }
  // The order matters: the planes given to present() belong to the pending picture, and the pacing
  // thread may fill the slot again as soon as ready_ is set.
  release_pending();
  lock.unlock();
  mark_ready();
}

}  // namespace ovix_receivers::media::output
