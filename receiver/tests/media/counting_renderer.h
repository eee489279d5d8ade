#pragma once
// A renderer that counts what it is asked to draw; optionally slow, to widen races.

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "media/output/i_video_rander.h"

namespace media_test {

class CountingRenderer : public ovix_receivers::media::output::IVideoRander {
 public:
  void present(const ovix_receivers::media::output::RenderFrame& frame) override {
    in_present = true;
    if (present_delay_ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(present_delay_ms));
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      last = frame;
      // Touch the planes: they must be valid for the whole call.
      if (frame.planes[0]) checksum += frame.planes[0][0];
    }
    ++presented;
    in_present = false;
  }
  void set_cursor_position(int16_t x, int16_t y) override {
    std::lock_guard<std::mutex> lock(mutex);
    positions.push_back({x, y});
  }
  void set_cursor_image(const void*, size_t size) override { image_bytes = size; }
  void show_cursor() override { ++shown; }
  void hide_cursor() override { ++hidden; }

  std::atomic<int> presented{0};
  std::atomic<bool> in_present{false};
  std::atomic<int> present_delay_ms{0};
  std::atomic<size_t> image_bytes{0};
  std::atomic<int> shown{0};
  std::atomic<int> hidden{0};
  std::mutex mutex;
  ovix_receivers::media::output::RenderFrame last;
  std::vector<std::pair<int16_t, int16_t>> positions;
  unsigned checksum = 0;
};

}  // namespace media_test
