#pragma once

#include <cstdint>

#include "media/frame.h"
#include "media/media_handle.h"

namespace ovix_receivers::media {

// Encoded media; times in microseconds. Move-only.
struct Packet {
  MediaHandle data;
  int64_t pts = kNoPts;
  int64_t dts = kNoPts;
  int64_t duration = 0;
  int flags = 0;  // FFmpeg packet flags, bit 0 = key packet

  Packet() = default;
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;
  Packet(Packet&&) noexcept = default;
  Packet& operator=(Packet&&) noexcept = default;
};

}  // namespace ovix_receivers::media
