// Builders that copy outside bytes into items, and the FFmpeg mappings and conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/ffplay_def.h"
#include "media/media_builders.h"
#include "media_test_util.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

using namespace ovix_receivers::media;

namespace {

// The second number of a FormatCode is its kind: 1 for the program's own numbering, 2 for FFmpeg's
// enum values.
constexpr FormatCode kS16{kOwnS16, 1};
constexpr FormatCode kFlt{kOwnFlt, 1};
constexpr FormatCode kFltp{kOwnFltp, 1};

// With the default mask of 0 the channel count alone describes the layout; the float stereo
// conversion below still yields a two-channel AVFrame.
AudioFormat audio(FormatCode format, int rate, int channels, uint64_t mask = 0) {
  AudioFormat f;
  f.sample_format = format;
  f.sample_rate = rate;
  f.channels = channels;
  f.channel_layout = mask;
  return f;
}

// av_frame_free() takes the address of a pointer so that it can null it; here that is the
// deleter's own parameter.
struct AvFrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;

}  // namespace

TEST(MediaBuilders, PacketCopiesBytesWithZeroPadding) {
  const uint8_t bytes[] = {0, 0, 0, 1, 0x65, 0x88};
  Packet packet;
  ASSERT_TRUE(make_packet_from_data(bytes, sizeof(bytes), 1234, &packet));
  EXPECT_EQ(packet.data.type_of(), kHandlePacketData);
  const auto* record = static_cast<const H_PACKET_DATA*>(packet.data.get());
  ASSERT_EQ(record->size, sizeof(bytes));
  const auto* copied = static_cast<const uint8_t*>(record->data);
  EXPECT_EQ(std::memcmp(copied, bytes, sizeof(bytes)), 0);
  // FFmpeg's bitstream readers may read past the end of a packet, so zeroed bytes must follow the
  // payload. They are not counted in the record's size.
  for (size_t i = 0; i < kPacketPadding; ++i) ASSERT_EQ(copied[sizeof(bytes) + i], 0);
  EXPECT_EQ(packet.pts, 1234);
  // The builder takes a single timestamp and uses it for both pts and dts.
  EXPECT_EQ(packet.dts, 1234);

  // One packet serves the refused calls, so the last check shows that neither bad input left a
  // payload behind. A null output must be refused too, not written through.
  Packet untouched;
  EXPECT_FALSE(make_packet_from_data(nullptr, 4, 0, &untouched));
  EXPECT_FALSE(make_packet_from_data(bytes, 0, 0, &untouched));
  EXPECT_FALSE(make_packet_from_data(bytes, 4, 0, nullptr));
  EXPECT_FALSE(untouched.data.has_data());
}

TEST(MediaBuilders, PcmFrameSizes) {
  // Two bytes more than the good size, so the 3842-byte case below stays inside real storage.
  std::vector<uint8_t> bytes(3842, 1);
  Frame frame;
  // S16 stereo takes 4 bytes per sample frame: 3840 / 4 = 960 samples, and 960 / 48000 s is 20 ms,
  // given as 20000 microseconds.
  ASSERT_TRUE(make_pcm_frame(audio(kS16, 48000, 2), bytes.data(), 3840, 77, &frame));
  EXPECT_EQ(frame.nb_samples, 960);
  EXPECT_EQ(frame.duration, 20000);
  EXPECT_EQ(frame.pts, 77);
  EXPECT_EQ(frame.channels, 2);
  EXPECT_EQ(frame.format, kS16);
  const auto* raw = static_cast<const H_FRAME_DATA*>(frame.data.get());
  EXPECT_EQ(raw->size[0], 3840u);
  EXPECT_EQ(raw->linesize[0], 3840);

  struct Case {
    AudioFormat format;
    size_t size;
  };
  // Each entry breaks one condition while the rest stays valid: 3842 / 4 leaves a remainder of 2,
  // and a zero rate or channel count leaves no duration or frame size to compute.
  const Case refused[] = {
      {audio(kS16, 48000, 2), 3842},   // not a whole sample frame
      {audio(kFltp, 48000, 2), 3840},  // planar has no interleaved layout
      {audio(kS16, 0, 2), 3840},      {audio(kS16, 48000, 0), 3840}, {audio(FormatCode{}, 48000, 2), 3840},
  };
  for (const Case& c : refused) {
    Frame out;
    EXPECT_FALSE(make_pcm_frame(c.format, bytes.data(), c.size, 0, &out));
    EXPECT_FALSE(out.data.has_data());
  }
  // The same 3840 bytes as FLT stereo are 8 bytes per sample frame, hence 480 samples: the count
  // must follow the sample format.
  Frame flt;
  ASSERT_TRUE(make_pcm_frame(audio(kFlt, 48000, 2), bytes.data(), 3840, 0, &flt));
  EXPECT_EQ(flt.nb_samples, 480);
}

// Pushed pictures come without strides or plane offsets, so the planes are found from format,
// width and height alone. One byte too few or too many therefore means that the description does
// not fit.
TEST(MediaBuilders, RawVideoFrameNeedsExactSize) {
  struct Case {
    FormatCode format;
    int width, height;
    size_t size;
  };
  const Case cases[] = {
      {{kOwnYuv420p, 1}, 4, 4, 24},  // 16 + 4 + 4
      {{kOwnYuv420p, 1}, 3, 3, 17},  // 9 + 4 + 4: chroma sides rounded up
      {{kOwnNv12, 1}, 4, 4, 24},     // 16 + 8
  };
  std::vector<uint8_t> bytes(64);
  // Each byte holds its own index, so a value read from a plane tells its offset in the input.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    VideoFormat format{c.format, c.width, c.height};
    Frame frame;
    ASSERT_TRUE(make_raw_video_frame(format, bytes.data(), c.size, 5, &frame));
    EXPECT_EQ(frame.width, c.width);
    const auto* raw = static_cast<const H_FRAME_DATA*>(frame.data.get());
    size_t total = 0;
    for (int i = 0; i < 8; ++i) total += raw->size[i];
    EXPECT_EQ(total, c.size);
    // For 4x4 YUV420P plane 0 has 16 bytes, so plane 1 must begin with the value 16; for 3x3 it
    // begins with 9.
    EXPECT_EQ(raw->data[1][0], bytes[raw->size[0]]);  // plane 1 starts where plane 0 ends
    Frame shorter;
    EXPECT_FALSE(make_raw_video_frame(format, bytes.data(), c.size - 1, 5, &shorter));
    EXPECT_FALSE(make_raw_video_frame(format, bytes.data(), c.size + 1, 5, &shorter));
  }
  Frame out;
  // VAAPI frames are hardware surfaces with no plane layout in plain memory, so no byte count can
  // match them.
  EXPECT_FALSE(make_raw_video_frame(VideoFormat{{AV_PIX_FMT_VAAPI, 2}, 4, 4}, bytes.data(), 24, 0, &out));
  EXPECT_FALSE(make_raw_video_frame(VideoFormat{{kOwnYuv420p, 1}, 0, 4}, bytes.data(), 24, 0, &out));
  // A palette picture has no palette in pushed bytes (found by fuzzing: a null palette read).
  EXPECT_FALSE(make_raw_video_frame(VideoFormat{{AV_PIX_FMT_PAL8, 2}, 1, 1}, bytes.data(), 1, 0, &out));
}

// Kind 1 codes are looked up, kind 2 codes pass through as FFmpeg's numbers, and other kinds are
// refused. "Unknown" differs by direction: codecs give 0, but pixel and sample formats give -1,
// because 0 is a real format there (YUV420P for pixels).
TEST(FFPlayDef, MappingTable) {
  struct Case {
    int (*fn)(const FormatCode&);
    FormatCode code;
    int expected;
  };
  const Case to_av[] = {
      {to_av_codec_id, {1, 1}, AV_CODEC_ID_H264},
      {to_av_codec_id, {2, 1}, AV_CODEC_ID_AAC},
      {to_av_codec_id, {3, 1}, 0},
      {to_av_codec_id, {173, 2}, 173},
      {to_av_codec_id, {1, 0}, 0},
      {to_av_pixel_format, {1, 1}, 0},
      {to_av_pixel_format, {2, 1}, 23},
      {to_av_pixel_format, {12, 2}, 12},
      {to_av_pixel_format, {1, 0}, -1},
      {to_av_pixel_format, {7, 1}, -1},
      {to_av_sample_format, {3, 1}, 1},
      {to_av_sample_format, {4, 1}, 3},
      {to_av_sample_format, {5, 1}, 8},
      {to_av_sample_format, {1, 1}, -1},
      {to_av_sample_format, {6, 2}, 6},
      {to_av_sample_format, {3, 3}, -1},
  };
  for (const Case& c : to_av) {
    EXPECT_EQ(c.fn(c.code), c.expected) << c.code.value << "/" << c.code.kind;
  }
  // Pins the FFmpeg values that the bare numbers in these checks rely on; a library with other
  // numbering fails here by name.
  EXPECT_EQ(AV_CODEC_ID_H264, 27);
  EXPECT_EQ(AV_CODEC_ID_AAC, 86018);
  EXPECT_EQ(from_av_codec_id(27), 1);
  EXPECT_EQ(from_av_codec_id(86018), 2);
  EXPECT_EQ(from_av_codec_id(AV_CODEC_ID_HEVC), 0);
  // Both 0 (YUV420P) and 12 (YUVJ420P) map to own code 1, so the mapping is not reversible: 12
  // comes back as 0, and the full-range variant is lost.
  EXPECT_EQ(from_av_pixel_format(0), 1);
  EXPECT_EQ(from_av_pixel_format(12), 1);
  EXPECT_EQ(from_av_pixel_format(23), 2);
  EXPECT_EQ(from_av_pixel_format(AV_PIX_FMT_RGB24), 0);
  EXPECT_EQ(from_av_sample_format(1), 3);
  EXPECT_EQ(from_av_sample_format(3), 4);
  EXPECT_EQ(from_av_sample_format(8), 5);
  EXPECT_EQ(from_av_sample_format(AV_SAMPLE_FMT_S32), 0);

  // Where an own code exists it wins with kind 1; otherwise FFmpeg's number is kept with kind 2,
  // so HEVC survives although from_av_codec_id() gives 0 for it. Negative input becomes the empty
  // code {0, 0}.
  EXPECT_EQ(format_code_from_av_codec_id(AV_CODEC_ID_HEVC), (FormatCode{AV_CODEC_ID_HEVC, 2}));
  EXPECT_EQ(format_code_from_av_codec_id(AV_CODEC_ID_H264), (FormatCode{1, 1}));
  EXPECT_EQ(format_code_from_av_pixel_format(-1), (FormatCode{0, 0}));
  EXPECT_EQ(format_code_from_av_pixel_format(AV_PIX_FMT_YUVJ420P), (FormatCode{1, 1}));
  EXPECT_EQ(format_code_from_av_sample_format(-1), (FormatCode{0, 0}));
  EXPECT_EQ(format_code_from_av_sample_format(AV_SAMPLE_FMT_S32), (FormatCode{AV_SAMPLE_FMT_S32, 2}));
}

TEST(FFPlayDef, AudioFramesCopyInterleavedAndPlanar) {
  // FLT stereo, 480 samples: one plane of 3840 bytes.
  std::vector<uint8_t> bytes(3840);
  // The pattern repeats every 256 bytes, and 1920 is seven and a half periods, so the second half
  // starts with 128 where the first starts with 0. Swapped planes would fail the planar comparison
  // below.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  Frame flt;
  ASSERT_TRUE(make_pcm_frame(audio(kFlt, 48000, 2), bytes.data(), bytes.size(), 10, &flt));
  AvFramePtr av(frame_to_avframe(flt));
  ASSERT_TRUE(av);
  EXPECT_EQ(av->format, AV_SAMPLE_FMT_FLT);
  EXPECT_EQ(av->nb_samples, 480);
  EXPECT_EQ(av->ch_layout.nb_channels, 2);
  EXPECT_EQ(av->pts, 10);
  EXPECT_EQ(std::memcmp(av->data[0], bytes.data(), 3840), 0);

  // FLTP stereo, 480 samples: 1920 bytes in each of two planes.
  Frame fltp;
  // Built by hand because make_pcm_frame() refuses planar formats. Each plane holds 480 samples of
  // 4 bytes for one channel.
  auto* raw = new H_FRAME_DATA;
  for (int i = 0; i < 2; ++i) {
    raw->data[i] = static_cast<uint8_t*>(std::malloc(1920));
    std::memcpy(raw->data[i], bytes.data() + i * 1920, 1920);
    raw->size[i] = 1920;
    raw->linesize[i] = 1920;
  }
  // The handle owns the record and its planes from here on; the raw pointer stays usable for the
  // later edit only while fltp keeps its payload.
  fltp.data.reset(raw, kHandleFrameData, release_frame_data);
  fltp.nb_samples = 480;
  fltp.sample_rate = 48000;
  fltp.channels = 2;
  fltp.format = kFltp;
  AvFramePtr planar(frame_to_avframe(fltp));
  ASSERT_TRUE(planar);
  EXPECT_EQ(planar->format, AV_SAMPLE_FMT_FLTP);
  EXPECT_EQ(std::memcmp(planar->data[0], bytes.data(), 1920), 0);
  EXPECT_EQ(std::memcmp(planar->data[1], bytes.data() + 1920, 1920), 0);

  // A short plane is refused.
  raw->size[1] = 1919;
  // 480 float samples need 1920 bytes, so copying from a plane that claims 1919 would read past
  // its stated end.
  EXPECT_EQ(frame_to_avframe(fltp), nullptr);
}

// Both frames pass make_pcm_frame(), which checks sizes, so the refusal has to come from the
// conversion to an AVFrame.
TEST(FFPlayDef, UnusableAudioDescriptionsGiveNullWithoutLog) {
  // Nine channels of 4-byte floats for 10 samples, 360 bytes in all.
  std::vector<uint8_t> bytes(9 * 4 * 10);
  Frame nine;
  ASSERT_TRUE(make_pcm_frame(audio(kFlt, 48000, 9), bytes.data(), bytes.size(), 0, &nine));
  Frame mismatched;
  // The mask 0x3 has two bits set, which stands for two channels, while the count says one.
  ASSERT_TRUE(make_pcm_frame(audio(kS16, 48000, 1, 0x3), bytes.data(), 20, 0, &mismatched));
  media_test::LogCapture logs;
  EXPECT_EQ(frame_to_avframe(nine), nullptr);
  EXPECT_EQ(frame_to_avframe(mismatched), nullptr);
  EXPECT_TRUE(logs.lines().isEmpty());
}

TEST(FFPlayDef, PictureFrameCopiesPlanesAndChecksRowSizes) {
  std::vector<uint8_t> bytes(24);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  Frame frame;
  ASSERT_TRUE(make_raw_video_frame(VideoFormat{{kOwnYuv420p, 1}, 4, 4}, bytes.data(), 24, 3, &frame));
  AvFramePtr av(frame_to_avframe(frame));
  ASSERT_TRUE(av);
  EXPECT_EQ(av->width, 4);
  EXPECT_EQ(av->format, AV_PIX_FMT_YUV420P);
  // The last luma pixel, row 3 and column 3, is input byte 15 and so holds 16. The offset uses the
  // AVFrame's own linesize, as FFmpeg may pad its rows beyond the 4 bytes of the source.
  EXPECT_EQ(av->data[0][av->linesize[0] * 3 + 3], 16);
  // The last byte of the 2x2 V plane is also the last of the 24 input bytes.
  EXPECT_EQ(av->data[2][av->linesize[2] + 1], 24);

  auto* raw = static_cast<H_FRAME_DATA*>(frame.data.get());
  Frame palette;
  palette.data.reset(new H_FRAME_DATA, kHandleFrameData, release_frame_data);
  static_cast<H_FRAME_DATA*>(palette.data.get())->data[0] = static_cast<uint8_t*>(std::malloc(16));
  static_cast<H_FRAME_DATA*>(palette.data.get())->size[0] = 16;
  static_cast<H_FRAME_DATA*>(palette.data.get())->linesize[0] = 4;
  palette.width = 4;
  palette.height = 4;
  palette.format = {AV_PIX_FMT_PAL8, 2};
  // PAL8 keeps its palette in data[1], which is null here; the index plane alone is complete with
  // 4 rows of 4 bytes.
  EXPECT_EQ(frame_to_avframe(palette), nullptr);

  raw->linesize[0] = 3;  // below FFmpeg's row size for width 4
  // Capture starts after the palette case, so the silence checked here concerns the short row
  // only.
  media_test::LogCapture logs;
  EXPECT_EQ(frame_to_avframe(frame), nullptr);
  EXPECT_TRUE(logs.lines().isEmpty());
}

// A missing payload, a wrong handle kind or an invalid packet record is reported, unlike the
// unusable descriptions above, which are refused silently.
TEST(FFPlayDef, RefusalsAreLogged) {
  media_test::LogCapture logs;
  Frame empty_frame;
  EXPECT_EQ(frame_to_avframe(empty_frame), nullptr);
  EXPECT_TRUE(logs.contains("frame data contains a null handle"));

  Frame wrong_frame;
  wrong_frame.data.reset(av_packet_alloc(), kHandleAvPacket, release_av_packet);
  EXPECT_EQ(frame_to_avframe(wrong_frame), nullptr);
  // The number names the handle kind: 1 for an AVPacket here, 2 for an AVFrame in the packet case
  // below.
  EXPECT_TRUE(logs.contains("[FFPlayDef] [error] unsupported frame type: 1"));

  Packet empty_packet;
  EXPECT_EQ(packet_to_avpacket(empty_packet), nullptr);
  EXPECT_TRUE(logs.contains("packet data contains a null handle"));

  Packet zero;
  // The pointer is valid and only the size is zero, so the size alone must cause the refusal.
  zero.data.reset(new H_PACKET_DATA{std::malloc(8), 0}, kHandlePacketData, release_packet_data);
  EXPECT_EQ(packet_to_avpacket(zero), nullptr);
  // The first call takes the copying path and this one the moving path; the count of 2 below shows
  // that both check the record.
  EXPECT_EQ(packet_to_avpacket(std::move(zero)), nullptr);
  EXPECT_EQ(logs.count("invalid H_PACKET_DATA"), 2);
  EXPECT_TRUE(zero.data.has_data());  // a refused move leaves the packet its payload

  Packet wrong_packet;
  wrong_packet.data.reset(av_frame_alloc(), kHandleAvFrame, release_av_frame);
  EXPECT_EQ(packet_to_avpacket(wrong_packet), nullptr);
  EXPECT_TRUE(logs.contains("unsupported packet type: 2"));
}

// A Packet becomes an AVPacket in three ways: copied from a const source, taken over from a moved
// one, or referenced when it already holds an AVPacket.
TEST(FFPlayDef, PacketConversionsOwnTheirBytes) {
  const uint8_t bytes[] = {0, 0, 0, 1, 0x41, 0x9a, 0x02};
  Packet packet;
  ASSERT_TRUE(make_packet_from_data(bytes, sizeof(bytes), 40, &packet));
  packet.flags = AV_PKT_FLAG_KEY;
  packet.duration = 16666;

  AVPacket* copied = packet_to_avpacket(packet);
  ASSERT_NE(copied, nullptr);
  // Different addresses prove a real copy, so the later move of the packet cannot affect this one.
  EXPECT_NE(copied->data, static_cast<const H_PACKET_DATA*>(packet.data.get())->data);
  EXPECT_EQ(copied->size, static_cast<int>(sizeof(bytes)));
  EXPECT_EQ(copied->pts, 40);
  EXPECT_EQ(copied->flags, AV_PKT_FLAG_KEY);
  EXPECT_EQ(copied->duration, 16666);

  // Taking over: the AVPacket's buffer now owns the bytes and outlives the Packet.
  AVPacket* taken = packet_to_avpacket(std::move(packet));
  ASSERT_NE(taken, nullptr);
  // The packet has to give up its handle, or the same bytes would be released twice.
  EXPECT_FALSE(packet.data.has_data());
  // The clone shares the reference-counted buffer, so the bytes must remain readable after the
  // first AVPacket is freed.
  AVPacket* extra_ref = av_packet_clone(taken);
  av_packet_free(&taken);
  EXPECT_EQ(std::memcmp(extra_ref->data, bytes, sizeof(bytes)), 0);
  EXPECT_EQ(extra_ref->pts, 40);
  av_packet_free(&extra_ref);
  av_packet_free(&copied);

  // A packet of FFmpeg's own kind is referenced.
  Packet own;
  AVPacket* source = av_packet_alloc();
  ASSERT_EQ(av_new_packet(source, 5), 0);
  own.data.reset(source, kHandleAvPacket, release_av_packet);
  AVPacket* ref = packet_to_avpacket(own);
  ASSERT_NE(ref, nullptr);
  // Equal addresses show that the buffer is shared, not copied. Only the new reference is freed by
  // hand; the source belongs to the handle, which releases it at the end of the scope.
  EXPECT_EQ(ref->data, source->data);
  av_packet_free(&ref);
}
