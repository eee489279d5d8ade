#pragma once

#include <cstddef>
#include <cstdint>

#include "media/frame.h"
#include "media/media_formats.h"
#include "media/packet.h"

namespace ovix_receivers::media {

// Copy bytes received from outside into a queued item. None of them logs; on
// failure they return false and leave `out` untouched.
bool make_packet_from_data(const void* data, size_t size, int64_t pts, Packet* out);
bool make_pcm_frame(const AudioFormat& format, const void* data, size_t size, int64_t pts, Frame* out);
bool make_raw_video_frame(const VideoFormat& format, const void* data, size_t size, int64_t pts, Frame* out);

}  // namespace ovix_receivers::media
