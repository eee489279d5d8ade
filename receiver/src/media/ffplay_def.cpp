/*
 * Converts between the program's own frames, packets and format codes and those of FFmpeg. Format
 * codes have a kind: own codes go through small tables, while FFmpeg codes carry the FFmpeg value
 * itself, so formats without an own code still survive the round trip. Frames and packets that
 * already wrap an FFmpeg object are referenced, and raw records are checked against the sizes
 * their format needs before any byte is copied. The conversions return an object the caller must
 * free, or null on failure.
 */
#include "media/ffplay_def.h"

#include <climits>
#include <cstring>

#include "common/log_helpers.h"
#include "media/av_error_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

namespace ovix_receivers::media {

namespace {

constexpr const char* kCategory = "FFPlayDef";

// The frame's duration field moved from pkt_duration to duration in libavutil 57.30.
void set_frame_duration(AVFrame* frame, int64_t duration) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
  frame->duration = duration;
#else
  frame->pkt_duration = duration;
#endif
}

// Fills out and returns it, or returns null and leaves the freeing of out to frame_to_avframe.
AVFrame* picture_to_avframe(const Frame& frame, const H_FRAME_DATA& raw, AVFrame* out) {
  const auto pix_fmt = static_cast<AVPixelFormat>(to_av_pixel_format(frame.format));
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(pix_fmt);
  // A palette format keeps its palette in a plane of its own that raw bytes never carry.
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL))) return nullptr;
  const int planes = av_pix_fmt_count_planes(pix_fmt);
  // The arrays below hold four planes.
  if (planes < 1 || planes > 4) return nullptr;

  out->format = pix_fmt;
  out->width = frame.width;
  out->height = frame.height;
  out->pts = frame.pts;
  set_frame_duration(out, frame.duration);
  // Format and size must be set before this call, which sizes the planes from them. FFmpeg picks
  // its own line sizes, so they may differ from those of the raw picture.
  if (av_frame_get_buffer(out, 0) < 0) return nullptr;

  ptrdiff_t src_linesizes[4] = {};
  int src_linesizes_int[4] = {};
  const uint8_t* src_data[4] = {};
  for (int i = 0; i < planes; ++i) {
    // The bytes a row really uses: 1920, 960 and 960 for YUV420P at width 1920. A source line may
    // be longer through padding, but not shorter.
    const int needed = av_image_get_linesize(pix_fmt, frame.width, i);
    if (needed < 1 || raw.linesize[i] < needed || !raw.data[i]) return nullptr;
    src_linesizes[i] = raw.linesize[i];
    src_linesizes_int[i] = raw.linesize[i];
    src_data[i] = raw.data[i];
  }
  size_t plane_sizes[4] = {};
  // Sizes are computed from the source's line sizes, padding included: a 1080-row luma plane with
  // 2048-byte lines needs 2211840 bytes, its 1024-byte chroma planes 552960 each. This call wants
  // ptrdiff_t line sizes and av_image_copy wants int, hence the two arrays.
  if (av_image_fill_plane_sizes(plane_sizes, pix_fmt, frame.height, src_linesizes) < 0) {
    return nullptr;
  }
  for (int i = 0; i < planes; ++i) {
    if (raw.size[i] < plane_sizes[i]) return nullptr;
  }
  av_image_copy(out->data, out->linesize, src_data, src_linesizes_int, pix_fmt, frame.width, frame.height);
  return out;
}

AVFrame* audio_to_avframe(const Frame& frame, const H_FRAME_DATA& raw, AVFrame* out) {
  const auto sample_fmt = static_cast<AVSampleFormat>(to_av_sample_format(frame.format));
  // An unknown format counts as 0 bytes per sample and is refused just below.
  const int bytes_per_sample = sample_fmt == AV_SAMPLE_FMT_NONE ? 0 : av_get_bytes_per_sample(sample_fmt);
  // A planar format takes one of the eight planes per channel.
  if (frame.sample_rate <= 0 || frame.channels < 1 || frame.channels > 8 || bytes_per_sample <= 0) {
    return nullptr;
  }
  out->format = sample_fmt;
  out->nb_samples = frame.nb_samples;
  out->sample_rate = frame.sample_rate;
  out->pts = frame.pts;
  set_frame_duration(out, frame.duration);

  AVChannelLayout layout{};
  // A zero mask means the layout is not given, so FFmpeg's default for the channel count is used,
  // such as stereo for 2.
  if (frame.channel_layout == 0) {
    av_channel_layout_default(&layout, frame.channels);
  } else if (av_channel_layout_from_mask(&layout, frame.channel_layout) < 0) {
    return nullptr;
  }
  // A mask must agree with the channel count: a six-channel mask on a two-channel frame is
  // refused, as the plane sizes below are computed from frame.channels.
  if (layout.nb_channels != frame.channels || av_channel_layout_copy(&out->ch_layout, &layout) < 0) {
    av_channel_layout_uninit(&layout);
    return nullptr;
  }
  av_channel_layout_uninit(&layout);
  if (av_frame_get_buffer(out, 0) < 0) return nullptr;

  const bool planar = av_sample_fmt_is_planar(sample_fmt) != 0;
  const int planes = planar ? frame.channels : 1;
  // The caller has checked that nb_samples is positive, so the cast cannot wrap. For 1024 stereo
  // samples, FLTP gives 4096 bytes in each of two planes, and S16 gives 2048 per channel, so 4096
  // in its single interleaved plane.
  const uint64_t per_channel =
      static_cast<uint64_t>(bytes_per_sample) * static_cast<uint64_t>(frame.nb_samples);
  uint64_t bytes_per_plane = per_channel;
  if (!planar) {
    // Checked by division first, since a wrapped product would let a too small buffer pass the
    // size test.
    if (per_channel > UINT64_MAX / static_cast<uint64_t>(frame.channels)) return nullptr;
    bytes_per_plane = per_channel * static_cast<uint64_t>(frame.channels);
  }
  for (int i = 0; i < planes; ++i) {
    if (!raw.data[i] || raw.size[i] < bytes_per_plane) return nullptr;
    std::memcpy(out->extended_data[i], raw.data[i], static_cast<size_t>(bytes_per_plane));
  }
  return out;
}

// FFmpeg calls this when the last reference to the buffer goes; opaque is the whole record, which
// owns the bytes, so the data pointer is not needed.
void free_avpacket_buffer(void* opaque, uint8_t* /*data*/) { release_packet_data(opaque); }

// Checks the own packet record; logs and returns null when it cannot be used.
const H_PACKET_DATA* usable_packet_data(const Packet& packet) {
  const auto* record = static_cast<const H_PACKET_DATA*>(packet.data.get());
  // The upper bound is there because FFmpeg keeps packet sizes in an int, and both callers cast
  // the size to one.
  if (!record->data || record->size < 1 || record->size > static_cast<size_t>(INT_MAX)) {
    log_at(kCategory, common::LogLevel::Error, "invalid H_PACKET_DATA");
    return nullptr;
  }
  return record;
}

void copy_packet_fields(const Packet& packet, AVPacket* out) {
  out->pts = packet.pts;
  out->dts = packet.dts;
  out->duration = packet.duration;
  out->flags = packet.flags;
}

// Shared front of both conversions: the empty and foreign-type refusals, and the type 1 path.
// Returns true when the caller must build a type 3 packet into *out.
bool begin_packet_conversion(const Packet& packet, AVPacket** out) {
  *out = nullptr;
  if (!packet.data.has_data()) {
    log_at(kCategory, common::LogLevel::Error, "packet data contains a null handle");
    return false;
  }
  AVPacket* result = av_packet_alloc();
  if (!result) return false;
  const int type = packet.data.type_of();
  if (type == kHandleAvPacket) {
    // The new packet refers to the same payload when it is reference counted, and has its own
    // fields.
    if (av_packet_ref(result, static_cast<const AVPacket*>(packet.data.get())) < 0) {
      av_packet_free(&result);
      return false;
    }
    *out = result;
    // False here means finished, not failed: the caller returns *out as it is, and a null there is
    // what marks a failure.
    return false;
  }
  if (type != kHandlePacketData) {
    log_at(kCategory, common::LogLevel::Error, "unsupported packet type: %d", type);
    av_packet_free(&result);
    return false;
  }
  *out = result;
  return true;
}

}  // namespace

int to_av_codec_id(const FormatCode& code) {
  // FFmpeg values pass through unchecked, so a caller can get an id this build of FFmpeg does not
  // know.
  if (code.kind == kFormatKindFFmpeg) return code.value;
  if (code.kind != kFormatKindOwn) return AV_CODEC_ID_NONE;
  switch (code.value) {
    case kOwnCodecH264:
      return AV_CODEC_ID_H264;
    case kOwnCodecAac:
      return AV_CODEC_ID_AAC;
    default:
      return AV_CODEC_ID_NONE;
  }
}

int to_av_pixel_format(const FormatCode& code) {
  if (code.kind == kFormatKindFFmpeg) return code.value;
  if (code.kind != kFormatKindOwn) return AV_PIX_FMT_NONE;
  switch (code.value) {
    case kOwnYuv420p:
      return AV_PIX_FMT_YUV420P;
    case kOwnNv12:
      return AV_PIX_FMT_NV12;
    default:
      return AV_PIX_FMT_NONE;
  }
}

int to_av_sample_format(const FormatCode& code) {
  if (code.kind == kFormatKindFFmpeg) return code.value;
  if (code.kind != kFormatKindOwn) return AV_SAMPLE_FMT_NONE;
  switch (code.value) {
    case kOwnS16:
      return AV_SAMPLE_FMT_S16;
    case kOwnFlt:
      return AV_SAMPLE_FMT_FLT;
    case kOwnFltp:
      return AV_SAMPLE_FMT_FLTP;
    default:
      return AV_SAMPLE_FMT_NONE;
  }
}

int from_av_codec_id(int codec_id) {
  switch (codec_id) {
    case AV_CODEC_ID_H264:
      return kOwnCodecH264;
    case AV_CODEC_ID_AAC:
      return kOwnCodecAac;
    default:
      // Zero stands for no own code; the format_code functions rely on it to fall back to the
      // FFmpeg value.
      return 0;
  }
}

int from_av_pixel_format(int pixel_format) {
  switch (pixel_format) {
    case AV_PIX_FMT_YUV420P:
    // Full range shares the own code of limited range, so the range is lost here: converting back
    // gives YUV420P.
    case AV_PIX_FMT_YUVJ420P:
      return kOwnYuv420p;
    case AV_PIX_FMT_NV12:
      return kOwnNv12;
    default:
      return 0;
  }
}

int from_av_sample_format(int sample_format) {
  switch (sample_format) {
    case AV_SAMPLE_FMT_S16:
      return kOwnS16;
    case AV_SAMPLE_FMT_FLT:
      return kOwnFlt;
    case AV_SAMPLE_FMT_FLTP:
      return kOwnFltp;
    default:
      return 0;
  }
}

FormatCode format_code_from_av_codec_id(int codec_id) {
  const int own = from_av_codec_id(codec_id);
  // HEVC, for example, has no own code and keeps its FFmpeg id, which to_av_codec_id returns
  // unchanged.
  return own != 0 ? FormatCode{own, kFormatKindOwn} : FormatCode{codec_id, kFormatKindFFmpeg};
}

FormatCode format_code_from_av_pixel_format(int pixel_format) {
  // NONE becomes a default code instead of an FFmpeg code holding a negative value.
  if (pixel_format == AV_PIX_FMT_NONE) return {};
  const int own = from_av_pixel_format(pixel_format);
  return own != 0 ? FormatCode{own, kFormatKindOwn} : FormatCode{pixel_format, kFormatKindFFmpeg};
}

FormatCode format_code_from_av_sample_format(int sample_format) {
  if (sample_format == AV_SAMPLE_FMT_NONE) return {};
  const int own = from_av_sample_format(sample_format);
  return own != 0 ? FormatCode{own, kFormatKindOwn} : FormatCode{sample_format, kFormatKindFFmpeg};
}

AVFrame* frame_to_avframe(const Frame& frame) {
  if (!frame.data.has_data()) {
    log_at(kCategory, common::LogLevel::Error, "frame data contains a null handle");
    return nullptr;
  }
  AVFrame* out = av_frame_alloc();
  if (!out) return nullptr;
  const int type = frame.data.type_of();
  AVFrame* result = nullptr;
  if (type == kHandleAvFrame) {
    // This adds a reference where the frame is reference counted, so the pixels are then shared
    // with the source and should not be written to.
    if (av_frame_ref(out, static_cast<const AVFrame*>(frame.data.get())) == 0) result = out;
  } else if (type == kHandleFrameData) {
    const auto& raw = *static_cast<const H_FRAME_DATA*>(frame.data.get());
    // A raw record does not say what it holds: a positive width and height make it a picture,
    // otherwise a positive sample count makes it audio, and with neither the result is null.
    if (frame.width > 0 && frame.height > 0) {
      result = picture_to_avframe(frame, raw, out);
    } else if (frame.nb_samples > 0) {
      result = audio_to_avframe(frame, raw, out);
    }
  } else {
    log_at(kCategory, common::LogLevel::Error, "unsupported frame type: %d", type);
  }
  // The one place that frees after a failure; both builders return either out itself or null.
  if (!result) av_frame_free(&out);
  return result;
}

AVPacket* packet_to_avpacket(const Packet& packet) {
  AVPacket* out = nullptr;
  // Out is already the final answer here, either a referenced packet or null.
  if (!begin_packet_conversion(packet, &out)) return out;
  const H_PACKET_DATA* record = usable_packet_data(packet);
  // The copy carries FFmpeg's zeroed input padding and belongs to the AVPacket alone.
  if (!record || av_new_packet(out, static_cast<int>(record->size)) < 0) {
    av_packet_free(&out);
    return nullptr;
  }
  std::memcpy(out->data, record->data, record->size);
  copy_packet_fields(packet, out);
  return out;
}

// Takes the bytes over instead of copying them when the packet holds an own record. A wrapped
// AVPacket is still only referenced, and the source keeps its own.
AVPacket* packet_to_avpacket(Packet&& packet) {
  AVPacket* out = nullptr;
  if (!begin_packet_conversion(packet, &out)) return out;
  const H_PACKET_DATA* record = usable_packet_data(packet);
  if (!record) {
    av_packet_free(&out);
    return nullptr;
  }
  // The buffer's free function releases the record, so the bytes live as long as any
  // reference the decoder keeps (frame threads included).
  AVBufferRef* buffer = av_buffer_create(static_cast<uint8_t*>(record->data), static_cast<int>(record->size),
                                         free_avpacket_buffer, const_cast<H_PACKET_DATA*>(record), 0);
  // The record has not changed hands yet, so the source packet still owns it and only the empty
  // AVPacket is freed.
  if (!buffer) {
    av_packet_free(&out);
    return nullptr;
  }
  // Ownership moves only once the buffer exists: released earlier, the record would leak on
  // failure, and not released, it would be freed twice. The record pointer stays valid below
  // because the buffer now keeps it alive.
  packet.data.release();
  out->buf = buffer;
  out->data = buffer->data;
  out->size = static_cast<int>(record->size);
  copy_packet_fields(packet, out);
  return out;
}

void log_av_error(const char* category, const char* operation, int error) {
  char text[64] = {};
  // For an unknown code av_strerror still writes a generic text, so its return value is not
  // needed.
  av_strerror(error, text, sizeof(text));
  log_at(category, common::LogLevel::Error, "%s failed: %s", operation, static_cast<const char*>(text));
}

}  // namespace ovix_receivers::media
