#include <gtest/gtest.h>

#include "captured_rtp_test.h"
#include "core/media/common/audio_rtp_payload.h"
#include "core/media/common/pc_client_audio_rtp_stream.h"
#include "ffmpeg_rtp_source.h"
#include "media_output_fakes.h"
#include "rtp_test_packets.h"

using namespace media_output_test;

namespace {

// Padding as RFC 3550 puts it: the P bit and n bytes whose last one says n.
Bytes padded(Bytes p, uint8_t n) {
  p[0] |= 0x20;
  for (uint8_t i = 1; i < n; ++i) p.push_back(0xEE);
  p.push_back(n);
  return p;
}

class FfmpegAac : public CapturedRtpTest<FfmpegAac> {
 public:
  static bool Capture(RtpCapture& capture, std::string& error) { return captureAacRtp(12, capture, error); }

 protected:
  void SetUp() override {
    ASSERT_TRUE(ok_);
    MediaPortsRecord local;
    local.acodec = 1;
    stream_.setSink(&sink_);
    ASSERT_EQ(stream_.dispatchSetup(&local, nullptr), 0);
    ASSERT_EQ(stream_.audioCodec(), 1);
  }
  void feed(Bytes p) { stream_.handleRtpPacket(p.data(), static_cast<uint32_t>(p.size())); }

  TestSession session_;
  RecordingFilter sink_;
  PcClientAudioRtpStream stream_{&session_};
};

TEST_F(FfmpegAac, PayloadIsTheEncodedFrameBehindTheAuHeader) {
  // The muxer holds the last frame back until a next one would follow.
  ASSERT_GE(capture_->packets.size() + 1, capture_->units.size());
  ASSERT_GE(capture_->packets.size(), 10u);
  for (auto p : capture_->packets) {
    // One AU per packet: AU-headers-length 16 bits.
    ASSERT_EQ(p[12], 0x00);
    ASSERT_EQ(p[13], 0x10);
    toHostOrder(p);
    feed(p);
  }
  ASSERT_EQ(sink_.units.size(), capture_->packets.size());
  for (size_t i = 0; i < sink_.units.size(); ++i) {
    EXPECT_EQ(sink_.units[i].kind, 1);
    EXPECT_EQ(sink_.units[i].bytes, capture_->units[i]) << i;
    if (i > 0) {
      EXPECT_EQ(static_cast<uint32_t>(sink_.units[i].timestamp - sink_.units[i - 1].timestamp), 1024u);
    }
  }
}

TEST_F(FfmpegAac, PaddingIsNotAudio) {
  for (uint8_t n : {1, 3, 16}) {
    sink_.units.clear();
    Bytes p = padded(capture_->packets[2], n);
    toHostOrder(p);
    feed(p);
    ASSERT_EQ(sink_.units.size(), 1u) << int(n);
    EXPECT_EQ(sink_.units[0].bytes, capture_->units[2]) << int(n);
  }
  // A padding count of 0 or longer than the payload is refused.
  sink_.units.clear();
  for (uint8_t n : {0, 9}) {
    Bytes p = hostRtp(1, 0, {0x00, 0x10, 0x00, 0x08, 1, 2, 3, 0});
    p[0] |= 0x20;
    p.back() = n;  // 0, or more than the 8 payload bytes
    feed(p);
  }
  EXPECT_TRUE(sink_.units.empty());
}

TEST(AudioRtpPayload, Offsets) {
  // Two CSRCs and a one-word extension: kind 1 audio starts 12 + 8 + 8 + 4 = 32 bytes in.
  Bytes p = hostRtp(1, 480, {});
  p[0] = 0x80 | 0x10 | 2;
  p.insert(p.end(), 8, 0xCC);                               // CSRCs
  p.insert(p.end(), {0xBE, 0xDE, 0x00, 0x01, 1, 2, 3, 4});  // extension
  p.insert(p.end(), {0x00, 0x10, 0x00, 0x08});              // AU header section
  p.insert(p.end(), {9, 8, 7});
  AudioRtpPayload out{};
  ASSERT_TRUE(parseAudioRtpPayload(p.data(), static_cast<uint32_t>(p.size()), 1, &out));
  EXPECT_EQ(out.data - p.data(), 32);
  EXPECT_EQ(out.length, 3u);
  EXPECT_EQ(out.timestamp, 480u);
  ASSERT_TRUE(parseAudioRtpPayload(p.data(), static_cast<uint32_t>(p.size()), 2, &out));
  EXPECT_EQ(out.data - p.data(), 28);

  struct Refused {
    Bytes packet;
    int kind;
  } refused[] = {
      {Bytes(11, 0x80), 1},                 // shorter than the fixed header
      {hostRtp(1, 0, {1, 2, 3}), 1},        // shorter than the AU header section
      {hostRtp(1, 0, {1, 2, 3, 4, 5}), 3},  // unknown codec kind
      {[] {
         Bytes b = hostRtp(1, 0, {0xBE, 0xDE, 0, 9});
         b[0] |= 0x10;
         return b;
       }(),
       2},  // extension past end
      {[] {
         Bytes b = hostRtp(1, 0, {});
         b[0] |= 0x0F;
         return b;
       }(),
       2},  // CSRCs past end
  };
  for (const auto& r : refused) {
    EXPECT_FALSE(parseAudioRtpPayload(r.packet.data(), static_cast<uint32_t>(r.packet.size()), r.kind, &out));
  }
}

TEST(AudioStream, KindTwoSetupAndNoSink) {
  TestSession session;
  PcClientAudioRtpStream stream(&session);
  MediaPortsRecord local;
  local.acodec = 2;
  stream.dispatchSetup(&local, nullptr);
  Bytes p = hostRtp(1, 0, {1, 2, 3});
  EXPECT_EQ(stream.handleRtpPacket(p.data(), static_cast<uint32_t>(p.size())), 0);
  RecordingFilter sink;
  stream.setSink(&sink);
  stream.handleRtpPacket(p.data(), static_cast<uint32_t>(p.size()));
  ASSERT_EQ(sink.units.size(), 1u);
  EXPECT_EQ(sink.units[0].bytes, (Bytes{1, 2, 3}));
}

}  // namespace
