/*
 * Builds H.264 RTP payloads by hand, as single NAL units, STAP-A aggregates and FU-A fragments,
 * and checks the frame type, the NAL unit records and the payload that the depacketiser hands on.
 * Nalu puts the one-byte header in front of a body, StapA packs such units behind their sizes, and
 * Depacketise parses the result. Each call to Depacketise creates a new depacketiser, so nothing
 * carries over from one packet to the next, even between fragments of one unit. The log capture is
 * shared, so the refusal test clears it before each case.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../support/log_capture.h"
#include "common/logger.h"
#include "core/media/rtp/rtp_format.h"
#include "core/media/rtp/rtp_format_h264.h"
#include "depacketise.h"
#include "sps_builder.h"

namespace rtp_test {
namespace {

Bytes Nalu(uint8_t header, const Bytes& body) {
  Bytes n{header};
  n.insert(n.end(), body.begin(), body.end());
  return n;
}

Bytes StapA(const std::vector<Bytes>& units) {
  return Aggregate({0x78}, units);  // F=0, NRI=3, type 24
}

// The coded picture is 1088 lines high, and a crop of 4 units of two lines each takes off 8 to
// give 1080. 0x67 is NRI 3 with type 7, an SPS.
Bytes Sps1080p(uint32_t max_num_ref_frames = 1) {
  H264SpsFields f;
  f.cropping = true;
  f.crop_bottom = 4;
  f.max_num_ref_frames = max_num_ref_frames;
  return Nalu(0x67, BuildH264Sps(f));
}

// The qualified name reaches the two-argument function of the shared header, which this overload
// hides inside the unnamed namespace.
Depacketised Depacketise(const Bytes& payload) { return rtp_test::Depacketise(kRtpVideoH264, payload); }

TEST(H264DepacketizerTest, CreateByCodec) {
  std::unique_ptr<RtpDepacketizer> h264(RtpDepacketizer::Create(kRtpVideoH264));
  std::unique_ptr<RtpDepacketizer> h265(RtpDepacketizer::Create(kRtpVideoH265));
  EXPECT_NE(dynamic_cast<RtpDepacketizerH264*>(h264.get()), nullptr);
  EXPECT_NE(h265, nullptr);
  // An unsupported codec yields null, not a default depacketiser, so a caller has to check the
  // result before use.
  EXPECT_EQ(RtpDepacketizer::Create(kRtpVideoNone), nullptr);
  EXPECT_EQ(RtpDepacketizer::Create(static_cast<RtpVideoCodec>(7)), nullptr);
}

TEST(H264DepacketizerTest, SingleSlices) {
  const struct {
    const char* name;
    uint8_t header;
    VideoFrameType frame_type;
  } cases[] = {
      {"IDR", 0x65, kVideoFrameKey},
      {"non-IDR", 0x41, kVideoFrameDelta},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes packet = Nalu(c.header, BuildH264SliceHeader(0, 7, 3));
    const Depacketised d = Depacketise(packet);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.parsed.frame_type, c.frame_type);
    const RtpVideoHeaderInfo& v = d.parsed.video_header;
    EXPECT_EQ(v.codec, kRtpVideoH264);
    EXPECT_TRUE(v.is_first_packet);
    EXPECT_EQ(v.codec_header.packetization_type, kH264SingleNalu);
    // The low five bits of the header byte are the unit type: 0x65 gives 5 (IDR) and 0x41 gives 1
    // (non-IDR).
    EXPECT_EQ(v.codec_header.nalu_type, c.header & 0x1F);
    ASSERT_EQ(v.codec_header.nalus_length, 1u);
    EXPECT_EQ(v.codec_header.nalus[0].pps_id, 3);
    // A slice header names just its PPS, so the SPS id stays at -1, the mark for not known. The
    // size on the next line includes the header byte.
    EXPECT_EQ(v.codec_header.nalus[0].sps_id, -1);
    EXPECT_EQ(v.codec_header.nalus[0].size, packet.size());
    EXPECT_EQ(d.payload, packet);  // handed on in place
  }
}

TEST(H264DepacketizerTest, StapAWithParameterSetsAndIdr) {
  const Bytes sps = Sps1080p(2);
  const Bytes pps = Nalu(0x68, BuildH264Pps(1, 0));
  const Bytes idr = Nalu(0x65, BuildH264SliceHeader(0, 7, 1));
  const Bytes packet = StapA({sps, pps, idr});
  const Depacketised d = Depacketise(packet);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.parsed.frame_type, kVideoFrameKey);
  const RtpVideoHeaderInfo& v = d.parsed.video_header;
  EXPECT_EQ(v.codec_header.packetization_type, kH264StapA);
  // The packet's nalu_type is that of the first unit, here the SPS, even though an IDR slice
  // follows.
  EXPECT_EQ(v.codec_header.nalu_type, 7);
  EXPECT_EQ(v.width, 1920);
  EXPECT_EQ(v.height, 1080);
  ASSERT_EQ(v.codec_header.nalus_length, 3u);
  const H264NaluRecord* r = v.codec_header.nalus;
  EXPECT_EQ(r[0].type, 7);
  EXPECT_EQ(r[0].sps_id, 0);
  // One byte of STAP-A header and two of size come before the first unit. Each later unit starts
  // two size bytes after the end of the one before it.
  EXPECT_EQ(r[0].offset, 3u);
  EXPECT_EQ(r[0].size, sps.size());
  EXPECT_EQ(r[1].type, 8);
  EXPECT_EQ(r[1].pps_id, 1);
  EXPECT_EQ(r[1].sps_id, 0);
  EXPECT_EQ(r[1].offset, 3u + sps.size() + 2);  // of the received payload
  EXPECT_EQ(r[2].type, 5);
  EXPECT_EQ(r[2].pps_id, 1);

  // The handed-on STAP-A carries the rewritten SPS with its new length.
  ASSERT_GT(d.payload.size(), packet.size());
  const size_t sps_length = (size_t{d.payload[1]} << 8) | d.payload[2];
  // The SPS grew by exactly as much as the whole payload, so no other unit changed its length. The
  // record offsets above do not include this growth.
  EXPECT_EQ(sps_length, sps.size() + (d.payload.size() - packet.size()));
  const Bytes new_sps(d.payload.begin() + 3, d.payload.begin() + 3 + static_cast<std::ptrdiff_t>(sps_length));
  H264VuiFields vui;
  // Drops the 0x67 header byte, since the reader expects the SPS body alone. The rewritten buffer
  // size of 2 follows max_num_ref_frames, set by Sps1080p(2).
  ASSERT_TRUE(ReadH264Vui(Bytes(new_sps.begin() + 1, new_sps.end()), &vui));
  EXPECT_TRUE(vui.bitstream_restriction);
  EXPECT_EQ(vui.max_dec_frame_buffering, 2u);
  // Everything after the SPS is unchanged.
  EXPECT_TRUE(std::equal(packet.begin() + 3 + static_cast<std::ptrdiff_t>(sps.size()), packet.end(),
                         d.payload.begin() + 3 + static_cast<std::ptrdiff_t>(sps_length)));
}

TEST(H264DepacketizerTest, StapAOfPpsAndSliceIsDelta) {
  const Depacketised d =
      Depacketise(StapA({Nalu(0x68, BuildH264Pps(0, 0)), Nalu(0x41, BuildH264SliceHeader(0, 5, 0))}));
  ASSERT_TRUE(d.ok);
  // Neither an SPS nor an IDR slice is present, and a PPS does not turn the packet into a key
  // frame.
  EXPECT_EQ(d.parsed.frame_type, kVideoFrameDelta);
  EXPECT_EQ(d.parsed.video_header.codec_header.nalu_type, 8);
  EXPECT_EQ(d.parsed.video_header.codec_header.nalus_length, 2u);
}

TEST(H264DepacketizerTest, TwelveUnitsKeepTenRecords) {
  std::vector<Bytes> units(12, Nalu(0x41, BuildH264SliceHeader(0, 5, 0)));
  const Depacketised d = Depacketise(StapA(units));
  ASSERT_TRUE(d.ok);
  // The record table stops at ten entries, yet the packet is accepted, so nalus_length can be
  // lower than the number of units in the payload.
  EXPECT_EQ(d.parsed.video_header.codec_header.nalus_length, 10u);
}

TEST(H264DepacketizerTest, TwoSpsUnitsKeepOnlyTheSecondRewrite) {
  const Bytes sps = Sps1080p();
  const Bytes packet = StapA({sps, sps});
  const Depacketised d = Depacketise(packet);
  ASSERT_TRUE(d.ok);
  // First unit as received ...
  EXPECT_TRUE(std::equal(packet.begin(), packet.begin() + 3 + static_cast<std::ptrdiff_t>(sps.size()),
                         d.payload.begin()));
  // ... the second rewritten.
  const size_t second = 3 + sps.size() + 2;
  const size_t second_length = (size_t{d.payload[second - 2]} << 8) | d.payload[second - 1];
  EXPECT_GT(second_length, sps.size());
  EXPECT_EQ(d.payload.size(), second + second_length);
}

// The SPS parser refuses scaling lists, so there is no picture size, no SPS id and no rewrite. The
// packet itself still passes and counts as a key frame because its type is 7.
TEST(H264DepacketizerTest, SpsWithScalingListsIsHandedOnUnchanged) {
  H264SpsFields f;
  f.profile_idc = 100;
  f.scaling_matrix_present = true;
  f.scaling_list_set = true;
  const Bytes packet = Nalu(0x67, BuildH264Sps(f));
  const Depacketised d = Depacketise(packet);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.parsed.frame_type, kVideoFrameKey);
  EXPECT_EQ(d.parsed.video_header.width, 0);
  EXPECT_EQ(d.parsed.video_header.height, 0);
  EXPECT_EQ(d.parsed.video_header.codec_header.nalus[0].sps_id, -1);
  EXPECT_EQ(d.payload, packet);
}

TEST(H264DepacketizerTest, FuAFragments) {
  const Bytes slice = BuildH264SliceHeader(0, 7, 4);
  // The original NAL header is rebuilt from the top three bits of the indicator and the type in
  // the FU header: 0x7C & 0xE0 = 0x60, and 0x60 | 5 = 0x65. Two FU bytes are replaced by one
  // header byte, so the payload comes out one byte shorter.
  Bytes first{0x7C, 0x85};  // FU indicator NRI 3, FU header S + type 5
  first.insert(first.end(), slice.begin(), slice.end());
  const Bytes middle{0x7C, 0x05, 0xAA, 0xBB};
  // 0x45 is the end bit 0x40 with type 5. The middle fragment has neither the start nor the end
  // bit.
  const Bytes end{0x7C, 0x45, 0xCC};
  const Bytes delta_first{0x5C, 0x81, 0x9A};

  const Depacketised f = Depacketise(first);
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.payload[0], 0x65);  // F|NRI|5
  EXPECT_TRUE(std::equal(f.payload.begin() + 1, f.payload.end(), first.begin() + 2));
  EXPECT_EQ(f.payload.size(), first.size() - 1);
  EXPECT_TRUE(f.parsed.video_header.is_first_packet);
  EXPECT_EQ(f.parsed.frame_type, kVideoFrameKey);
  EXPECT_EQ(f.parsed.video_header.codec_header.packetization_type, kH264FuA);
  EXPECT_EQ(f.parsed.video_header.codec_header.nalu_type, 5);
  ASSERT_EQ(f.parsed.video_header.codec_header.nalus_length, 1u);
  EXPECT_EQ(f.parsed.video_header.codec_header.nalus[0].pps_id, 4);

  // Later fragments lose both FU bytes and get no header, so payloads joined in order give back
  // the whole unit. They hold no slice header, hence no record, but the type in the FU header
  // still marks them as key frame parts.
  for (const Bytes& later : {middle, end}) {
    const Depacketised m = Depacketise(later);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.payload, Bytes(later.begin() + 2, later.end()));
    EXPECT_FALSE(m.parsed.video_header.is_first_packet);
    EXPECT_EQ(m.parsed.frame_type, kVideoFrameKey);
    EXPECT_EQ(m.parsed.video_header.codec_header.nalus_length, 0u);
  }

  const Depacketised d = Depacketise(delta_first);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.payload, (Bytes{0x41, 0x9A}));
  EXPECT_EQ(d.parsed.frame_type, kVideoFrameDelta);

  // Only the two FU bytes: an empty fragment.
  const Depacketised empty = Depacketise({0x7C, 0x05});
  ASSERT_TRUE(empty.ok);
  EXPECT_TRUE(empty.payload.empty());
}

TEST(H264DepacketizerTest, MalformedPacketsAreRefusedWithALogLine) {
  const Bytes slice = Nalu(0x41, {0x88, 0x80});
  // The aggregate is 78 00 03 41 88 80. One byte after it cannot hold the two-byte size of another
  // unit, and the claimed 16 in the next packet meets just three bytes of data.
  Bytes stray = StapA({slice});
  stray.push_back(0x00);
  Bytes past = StapA({slice});
  past[2] = 0x10;  // claims 16 bytes
  const struct {
    const char* name;
    Bytes payload;
  } cases[] = {
      {"empty", {}},
      {"FU-A of one byte", {0x7C}},
      {"STAP-A of three bytes", {0x78, 0x00, 0x01}},
      {"STAP-A length past the end", past},
      {"STAP-A with a stray byte", stray},
      {"STAP-A with a unit of size 0", StapA({slice, {}})},
      {"STAP-A inside STAP-A", StapA({StapA({slice})})},
      {"FU-A inside STAP-A", StapA({{0x7C, 0x85, 0x01}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::LogCapture::instance().clear();
    EXPECT_FALSE(Depacketise(c.payload).ok);
    // Exactly one error line per refused packet, so a check that logs and then falls into another
    // failing check would break this.
    EXPECT_EQ(test_support::LogCapture::instance().atLevel(LOG_ERROR).size(), 1u);
  }
}

}  // namespace
}  // namespace rtp_test
