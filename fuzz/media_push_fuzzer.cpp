// Media bytes as a cast pushes them into a player (encoded units, raw PCM, raw pictures)
// under a format the sender negotiated: the builders that copy them into queue items, the
// conversions to FFmpeg's types and the renderer's picture description.
//
// Input: [0] path (packet, PCM, picture), [1] format value, [2] format kind, [3..4] width
// or sample rate, [5..6] height or channels, [7] channel mask, then the media bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_check.h"
#include "media/ffplay_def.h"
#include "media/media_builders.h"
#include "media/output/video_output.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

using namespace ovix_receivers::media;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The refusals are logged; formatting still runs, writing does not.
  setenv("OVIX_RECEIVERS_LOG_LEVEL", "off", 1);
  setenv("OVIX_RECEIVERS_LOG_DIR", "/tmp/ovix-media-fuzz-logs", 1);
  return 0;
}

namespace {

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void packet_path(const uint8_t* data, size_t size) {
  Packet packet;
  if (!make_packet_from_data(data, size, 1, &packet)) return;
  AVPacket* copied = packet_to_avpacket(packet);
  FUZZ_CHECK(copied && copied->size == static_cast<int>(size));
  FUZZ_CHECK(std::memcmp(copied->data, data, size) == 0);
  av_packet_free(&copied);
  AVPacket* taken = packet_to_avpacket(std::move(packet));
  FUZZ_CHECK(taken && !packet.data.has_data());
  (void)TouchBytes(taken->data, static_cast<size_t>(taken->size) + kPacketPadding);
  av_packet_free(&taken);
}

void pcm_path(FormatCode format, const uint8_t* header, const uint8_t* data, size_t size) {
  AudioFormat audio;
  audio.sample_format = format;
  audio.sample_rate = 1 + u16(header + 3);
  audio.channels = u16(header + 5) % 12;
  audio.channel_layout = header[7];
  Frame frame;
  if (!make_pcm_frame(audio, data, size, 0, &frame)) return;
  FUZZ_CHECK(frame.nb_samples > 0);
  AVFrame* av = frame_to_avframe(frame);
  if (av) {
    FUZZ_CHECK(av->nb_samples == frame.nb_samples);
    FUZZ_CHECK(av->ch_layout.nb_channels == audio.channels);
  }
  av_frame_free(&av);
}

void picture_path(FormatCode format, const uint8_t* header, const uint8_t* data, size_t size) {
  VideoFormat video;
  video.pixel_format = format;
  video.width = 1 + u16(header + 3) % 1024;
  video.height = 1 + u16(header + 5) % 1024;
  Frame frame;
  if (!make_raw_video_frame(video, data, size, 0, &frame)) return;
  AVFrame* av = frame_to_avframe(frame);
  if (av) {
    FUZZ_CHECK(av->width == video.width && av->height == video.height);
  }
  av_frame_free(&av);
  output::RenderFrame render;
  if (output::make_render_frame(frame, to_av_pixel_format(format), &render)) {
    FUZZ_CHECK(render.width == video.width);
    (void)TouchBytes(render.planes[0], static_cast<size_t>(render.strides[0]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 8;
  if (size < kHeader) return 0;
  const FormatCode format{data[1], data[2] % 3};
  const uint8_t* body = data + kHeader;
  const size_t body_size = size - kHeader;
  switch (data[0] % 3) {
    case 0:
      packet_path(body, body_size);
      break;
    case 1:
      pcm_path(format, data, body, body_size);
      break;
    default:
      picture_path(format, data, body, body_size);
      break;
  }
  return 0;
}
