/*
 * Turns bytes from outside into packets and frames that own a copy of them. Each builder first
 * checks its arguments and the byte count, then allocates and fills a record, and only then writes
 * to the output item. The record is handed over together with the release function that matches
 * its type, so the item's handle frees it later and the caller's buffer is no longer needed after
 * the call.
 */
#include "media/media_builders.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "media/ffplay_def.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

namespace ovix_receivers::media {

bool make_packet_from_data(const void* data, size_t size, int64_t pts, Packet* out) {
  // The last test keeps size + kPacketPadding from wrapping around to a tiny allocation.
  if (!data || size == 0 || !out || size > SIZE_MAX - kPacketPadding) {
    return false;
  }
  auto* record = new (std::nothrow) H_PACKET_DATA;
  if (!record) {
    return false;
  }
  auto* bytes = static_cast<uint8_t*>(std::malloc(size + kPacketPadding));
  if (!bytes) {
    delete record;
    return false;
  }
  std::memcpy(bytes, data, size);
  // The padding is zeroed so that a decoder reading past the data meets zeros, not leftover heap
  // bytes.
  std::memset(bytes + size, 0, kPacketPadding);
  record->data = bytes;
  record->size = size;
  out->pts = pts;
  out->dts = pts;
  // From here the handle owns the record, and any payload the packet held before is released.
  out->data.reset(record, kHandlePacketData, release_packet_data);
  return true;
}

bool make_pcm_frame(const AudioFormat& format, const void* data, size_t size, int64_t pts, Frame* out) {
  if (!data || size == 0 || !out || format.sample_rate <= 0 || format.channels <= 0) {
    return false;
  }
  size_t bytes_per_sample = 0;
  switch (to_av_sample_format(format.sample_format)) {
    case AV_SAMPLE_FMT_S16:
      bytes_per_sample = 2;
      break;
    case AV_SAMPLE_FMT_FLT:
      bytes_per_sample = 4;
      break;
    default:
      return false;  // planar and unknown formats have no interleaved layout
  }
  const size_t frame_bytes = bytes_per_sample * static_cast<size_t>(format.channels);
  // Only whole sample frames are accepted: S16 stereo takes 4 bytes each, so 4096 bytes make 1024
  // samples and 4098 are refused. The INT_MAX limit is there because linesize is an int.
  if (size % frame_bytes != 0 || size > static_cast<size_t>(INT_MAX)) {
    return false;
  }
  const size_t nb_samples = size / frame_bytes;
  if (nb_samples < 1 || nb_samples > static_cast<size_t>(INT_MAX)) {
    return false;
  }
  auto* record = new (std::nothrow) H_FRAME_DATA;
  if (!record) {
    return false;
  }
  record->data[0] = static_cast<uint8_t*>(std::malloc(size));
  if (!record->data[0]) {
    delete record;
    return false;
  }
  std::memcpy(record->data[0], data, size);
  record->size[0] = size;
  record->linesize[0] = static_cast<int>(size);

  out->pts = pts;
  // Widened to 64 bits before multiplying, as the product soon exceeds an int. 1024 samples at
  // 48000 Hz give 21333 microseconds, rounded down.
  out->duration = static_cast<int64_t>(nb_samples) * 1000000 / format.sample_rate;
  out->nb_samples = static_cast<int>(nb_samples);
  out->sample_rate = format.sample_rate;
  out->channels = format.channels;
  out->channel_layout = format.channel_layout;
  out->format = format.sample_format;
  out->data.reset(record, kHandleFrameData, release_frame_data);
  return true;
}

bool make_raw_video_frame(const VideoFormat& format, const void* data, size_t size, int64_t pts, Frame* out) {
  constexpr int kMaxSide = 1073741823;
  if (!data || size == 0 || !out || format.width < 1 || format.width > kMaxSide || format.height < 1 ||
      format.height > kMaxSide) {
    return false;
  }
  const auto pix_fmt = static_cast<AVPixelFormat>(to_av_pixel_format(format.pixel_format));
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(pix_fmt);
  // Packed picture bytes carry no palette, so palette formats cannot be described.
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL))) {
    return false;
  }
  const int planes = av_pix_fmt_count_planes(pix_fmt);
  if (planes < 1 || planes > 4) {
    return false;
  }
  int linesizes[4] = {};
  if (av_image_fill_linesizes(linesizes, pix_fmt, format.width) < 0) {
    return false;
  }
  // FFmpeg fills line sizes as int but takes them as ptrdiff_t for the plane sizes, hence the
  // copy.
  ptrdiff_t linesizes_p[4] = {linesizes[0], linesizes[1], linesizes[2], linesizes[3]};
  size_t plane_sizes[4] = {};
  if (av_image_fill_plane_sizes(plane_sizes, pix_fmt, format.height, linesizes_p) < 0) {
    return false;
  }
  size_t total = 0;
  for (int i = 0; i < planes; ++i) {
    if (linesizes[i] < 1 || plane_sizes[i] > SIZE_MAX - total) {
      return false;
    }
    total += plane_sizes[i];
  }
  // The planes must lie back to back with no row padding. For 640x480 yuv420p that is 307200 +
  // 76800 + 76800 = 460800 bytes; any other size is refused.
  if (total != size) {
    return false;
  }
  auto* record = new (std::nothrow) H_FRAME_DATA;
  if (!record) {
    return false;
  }
  const auto* src = static_cast<const uint8_t*>(data);
  for (int i = 0; i < planes; ++i) {
    record->data[i] = static_cast<uint8_t*>(std::malloc(plane_sizes[i]));
    if (!record->data[i]) {
      // Frees the planes allocated so far as well as the record; the later entries are still null.
      release_frame_data(record);
      return false;
    }
    std::memcpy(record->data[i], src, plane_sizes[i]);
    src += plane_sizes[i];
    record->size[i] = plane_sizes[i];
    record->linesize[i] = linesizes[i];
  }
  out->pts = pts;
  out->width = format.width;
  out->height = format.height;
  out->format = format.pixel_format;
  out->data.reset(record, kHandleFrameData, release_frame_data);
  return true;
}

}  // namespace ovix_receivers::media
