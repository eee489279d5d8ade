#pragma once

#include <cstddef>
#include <cstdint>

#include "media/output/render_frame.h"

namespace ovix_receivers::media::output {

// What a video view implements to show one player's pictures and the sender's cursor.
class IVideoRander {
 public:
  virtual ~IVideoRander() = default;
  // GUI thread only.
  virtual void present(const RenderFrame& frame) = 0;
  // Any thread; the implementation carries these to its own thread.
  virtual void set_cursor_position(int16_t x, int16_t y) = 0;
  virtual void set_cursor_image(const void* png, size_t size) = 0;  // copies the bytes
  virtual void show_cursor() = 0;
  virtual void hide_cursor() = 0;
};

}  // namespace ovix_receivers::media::output
