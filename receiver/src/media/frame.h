#pragma once

#include <cstdint>

#include "media/media_formats.h"
#include "media/media_handle.h"

namespace ovix_receivers::media {

// FFmpeg's AV_NOPTS_VALUE: the item has no timestamp.
constexpr int64_t kNoPts = INT64_MIN;

// Decoded or raw media; times in microseconds. Move-only.
struct Frame {
  MediaHandle data;
  int64_t pts = kNoPts;
  int64_t duration = 0;
  int width = 0;
  int height = 0;
  int nb_samples = 0;
  int sample_rate = 0;
  int channels = 0;
  uint64_t channel_layout = 0;
  FormatCode format;

  Frame() = default;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  Frame(Frame&&) noexcept = default;
  Frame& operator=(Frame&&) noexcept = default;
};

}  // namespace ovix_receivers::media
