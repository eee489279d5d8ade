/*
 * Checks how H.265 RTP payloads become frame information and forwarded bytes, and how an SPS
 * becomes a picture size. The depacketiser tests pass hand-made payloads through Depacketise and
 * compare the parsed record and the handed-on bytes, for single NAL units, aggregation packets
 * (AP) and fragmentation units (FU). The parser tests build an SPS from field values and give it
 * straight to H265SpsParser. Log checks share one LogCapture, which has to be cleared before the
 * call being counted.
 */
#include <gtest/gtest.h>

#include <memory>

#include "../support/log_capture.h"
#include "common/logger.h"
#include "core/media/rtp/h265_sps_parser.h"
#include "core/media/rtp/rtp_format.h"
#include "depacketise.h"
#include "sps_builder.h"

namespace rtp_test {
namespace {

// The rtp_test:: qualifier is needed: an unqualified call would find only this one-argument
// overload, which hides the two-argument function of the enclosing namespace.
Depacketised Depacketise(const Bytes& payload) { return rtp_test::Depacketise(kRtpVideoH265, payload); }

Bytes SpsNalu(const H265SpsFields& f) {
  // NAL header for type 33, since (0x42 >> 1) & 0x3F = 33. BuildH265Sps gives only the bytes after
  // this header, which is also the form H265SpsParser takes.
  Bytes n{0x42, 0x01};
  const Bytes body = BuildH265Sps(f);
  n.insert(n.end(), body.begin(), body.end());
  return n;
}

Bytes Ap(uint8_t first, const std::vector<Bytes>& units) { return Aggregate({first, 0x01}, units); }

TEST(H265DepacketizerTest, SingleNalUnits) {
  // The type sits in bits 1 to 6 of the first byte, so 0x26 gives 19, and so does 0xA6 with the F
  // bit on top. The same IDR passes at five bytes and is refused at four.
  const struct {
    const char* name;
    Bytes payload;
    bool ok;
    VideoFrameType frame_type;
    uint8_t type;
  } cases[] = {
      {"IDR_W_RADL", {0x26, 0x01, 0xAF, 0x01, 0x02}, true, kVideoFrameKey, 19},
      {"IDR_N_LP", {0x28, 0x01, 0xAF, 0x01, 0x02}, true, kVideoFrameKey, 20},
      {"trailing slice", {0x02, 0x01, 0xD0, 0x01, 0x02}, true, kVideoFrameDelta, 1},
      {"prefix SEI", {0x4E, 0x01, 0x05, 0x01, 0x02}, true, kVideoFrameKey, 39},
      {"suffix SEI", {0x50, 0x01, 0x05, 0x01, 0x02}, true, kVideoFrameKey, 40},
      {"F bit set on an IDR", {0xA6, 0x01, 0xAF, 0x01, 0x02}, true, kVideoFrameKey, 19},
      {"four bytes", {0x26, 0x01, 0xAF, 0x01}, false, kEmptyFrame, 0},
      {"empty", {}, false, kEmptyFrame, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Depacketised d = Depacketise(c.payload);
    ASSERT_EQ(d.ok, c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(d.parsed.frame_type, c.frame_type);
    EXPECT_EQ(d.parsed.video_header.codec, kRtpVideoH265);
    EXPECT_EQ(d.parsed.video_header.codec_header.nalu_type, c.type);
    EXPECT_EQ(d.parsed.video_header.codec_header.packetization_type, kH264SingleNalu);
    EXPECT_EQ(d.parsed.video_header.codec_header.nalus_length, 0u);
    EXPECT_TRUE(d.parsed.video_header.is_first_packet);
    EXPECT_EQ(d.payload, c.payload);
  }
}

TEST(H265DepacketizerTest, SpsGivesThePictureSize) {
  H265SpsFields f;
  f.conformance_window = true;
  f.bottom = 4;
  const Depacketised d = Depacketise(SpsNalu(f));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.parsed.frame_type, kVideoFrameKey);
  EXPECT_EQ(d.parsed.video_header.width, 1920);
  EXPECT_EQ(d.parsed.video_header.height, 1080);
}

TEST(H265DepacketizerTest, ApOfParameterSets) {
  const Bytes vps{0x40, 0x01, 0x0C, 0x01, 0xFF};
  const Bytes sps = SpsNalu(H265SpsFields());
  const Bytes pps{0x44, 0x01, 0xC1, 0x72};
  for (uint8_t header : {uint8_t{0x60}, uint8_t{0xE0}}) {  // without and with the F bit
    SCOPED_TRACE(int(header));
    const Bytes packet = Ap(header, {vps, sps, pps});
    const Depacketised d = Depacketise(packet);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.parsed.frame_type, kVideoFrameKey);
    // The record describes the first unit, here the VPS, so the SPS behind it leaves the width at
    // 0.
    EXPECT_EQ(d.parsed.video_header.codec_header.nalu_type, 32);
    EXPECT_EQ(d.parsed.video_header.codec_header.packetization_type, kH264StapA);
    EXPECT_TRUE(d.parsed.video_header.is_first_packet);
    EXPECT_EQ(d.parsed.video_header.width, 0);
    EXPECT_EQ(d.payload, packet);  // handed on whole
  }
  // An SPS first in the AP gives the picture size.
  const Depacketised s = Depacketise(Ap(0x60, {sps, pps}));
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.parsed.video_header.width, 1920);
  EXPECT_EQ(s.parsed.video_header.height, 1088);
}

TEST(H265DepacketizerTest, MalformedApIsRefusedWithItsMessage) {
  const Bytes unit{0x02, 0x01, 0xD0};
  Bytes past = Ap(0x60, {unit});
  // Byte 3 is the low byte of the first unit's length, after the two-byte AP header: it now claims
  // 9 bytes where 3 follow. The stray zero in the other packet is too short to be a two-byte
  // length.
  past[3] = 0x09;
  Bytes stray = Ap(0x60, {unit});
  stray.push_back(0x00);
  for (const Bytes& packet : {past, stray}) {
    test_support::LogCapture::instance().clear();
    EXPECT_FALSE(Depacketise(packet).ok);
    EXPECT_EQ(test_support::LogCapture::instance()
                  .find(LOG_ERROR, "AP packet with incorrect NALU packet lengths.")
                  .size(),
              1u);
  }
  // An AP whose first unit ends before an SPS would: no size, still accepted.
  const Depacketised shortsps = Depacketise(Ap(0x60, {{0x42, 0x01}, unit}));
  ASSERT_TRUE(shortsps.ok);
  EXPECT_EQ(shortsps.parsed.video_header.width, 0);
}

TEST(H265DepacketizerTest, FuFragments) {
  const Bytes first{0x62, 0x01, 0x93, 0xAF, 0x10};
  const Bytes received = first;
  const Depacketised f = Depacketise(first);
  ASSERT_TRUE(f.ok);
  // FU header 0x93 is the start bit plus type 19. The NAL header is rebuilt from it: (0x62 & 0x81)
  // | (19 << 1) = 0x26, and the FU header itself is dropped.
  EXPECT_EQ(f.payload, (Bytes{0x26, 0x01, 0xAF, 0x10}));
  EXPECT_EQ(first, received);  // the received bytes are left as they were
  EXPECT_TRUE(f.parsed.video_header.is_first_packet);
  EXPECT_EQ(f.parsed.frame_type, kVideoFrameKey);
  EXPECT_EQ(f.parsed.video_header.codec_header.packetization_type, kH264FuA);
  EXPECT_EQ(f.parsed.video_header.codec_header.nalu_type, 19);

  // The FU header holds start 0x80, end 0x40 and the type in 0x3F, so 0x53 ends a type 19 unit.
  // Fragments of types 32 to 34 are expected as delta frames, while an unfragmented SPS counts as
  // key. The last case has no data after the FU header and is still accepted.
  const struct {
    const char* name;
    Bytes payload;
    bool first;
    VideoFrameType frame_type;
    uint8_t type;
  } cases[] = {
      {"middle of an IDR", {0x62, 0x01, 0x13, 0xAA}, false, kVideoFrameKey, 19},
      {"end of an IDR", {0x62, 0x01, 0x53, 0xBB}, false, kVideoFrameKey, 19},
      {"start of a trailing slice", {0x62, 0x01, 0x81, 0xCC}, true, kVideoFrameDelta, 1},
      {"VPS fragment", {0x62, 0x01, 0x20, 0xCC}, false, kVideoFrameDelta, 32},
      {"SPS fragment", {0x62, 0x01, 0x21, 0xCC}, false, kVideoFrameDelta, 33},
      {"PPS fragment", {0x62, 0x01, 0x22, 0xCC}, false, kVideoFrameDelta, 34},
      {"IDR_N_LP fragment", {0x62, 0x01, 0x14}, false, kVideoFrameKey, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Depacketised d = Depacketise(c.payload);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.parsed.video_header.is_first_packet, c.first);
    EXPECT_EQ(d.parsed.frame_type, c.frame_type);
    EXPECT_EQ(d.parsed.video_header.codec_header.nalu_type, c.type);
    if (!c.first) {
      // Later fragments lose all three leading bytes and get no NAL header, so that appending them
      // to the start fragment restores the unit.
      EXPECT_EQ(d.payload, Bytes(c.payload.begin() + 3, c.payload.end()));
    }
  }

  // Layer id and TID survive the rebuilt header; the F bit too.
  const Depacketised layered = Depacketise({0xE3, 0x0A, 0x81, 0x55});
  ASSERT_TRUE(layered.ok);
  // 0xE3 & 0x81 keeps the F bit and the top bit of the layer id; type 1 adds 0x02, giving 0x83.
  // The second byte is taken over unchanged.
  EXPECT_EQ(layered.payload, (Bytes{0x83, 0x0A, 0x55}));

  test_support::LogCapture::instance().clear();
  EXPECT_FALSE(Depacketise({0x62, 0x01}).ok);
  EXPECT_EQ(test_support::LogCapture::instance().find(LOG_ERROR, "FU NAL units truncated.").size(), 1u);
}

struct H265CropCase {
  const char* name;
  H265SpsFields f;
  bool ok;
  uint16_t width, height;
};

TEST(H265SpsParserTest, PictureSizeAndConformanceWindow) {
  std::vector<H265CropCase> cases;
  {
    H265SpsFields f;
    f.conformance_window = true;
    // Offsets count chroma units, which are two luma rows in 4:2:0: 1088 - 2 * 4 = 1080.
    f.bottom = 4;
    cases.push_back({"1080p", f, true, 1920, 1080});
  }
  cases.push_back({"no window", H265SpsFields(), true, 1920, 1088});
  {
    H265SpsFields f;
    f.conformance_window = true;
    f.top = 272;
    f.bottom = 272;
    cases.push_back({"window equal to the picture", f, false, 0, 0});
  }
  {
    H265SpsFields f;
    f.conformance_window = true;
    // Doubled in 32 bits this wraps to 0xFFFFFFE0, and 1920 minus that wraps to 1952, a plausible
    // width, so the comparison with the picture must not wrap.
    f.right = 0xFFFFFFF0u;
    cases.push_back({"window larger than the picture", f, false, 0, 0});
  }
  {
    H265SpsFields f;
    f.chroma_format_idc = 0;
    f.conformance_window = true;
    f.bottom = 8;
    f.right = 2;
    cases.push_back({"monochrome", f, true, 1918, 1080});
  }
  {
    H265SpsFields f;
    // 4:2:2 halves chroma only horizontally, so right counts twice (1920 - 4) and bottom once
    // (1088 - 8).
    f.chroma_format_idc = 2;
    f.conformance_window = true;
    f.bottom = 8;
    f.right = 2;
    cases.push_back({"4:2:2", f, true, 1916, 1080});
  }
  {
    H265SpsFields f;
    f.chroma_format_idc = 3;
    // This flag is an extra bit present only for chroma_format_idc 3; left unread, it would shift
    // the size fields behind it.
    f.separate_colour_plane = true;
    f.conformance_window = true;
    f.bottom = 8;
    cases.push_back({"separate colour planes", f, true, 1920, 1080});
  }
  {
    H265SpsFields f;
    // Sub-layer profile and level data come before the picture size, so the parser has to skip
    // exactly their bits to reach it.
    f.max_sub_layers_minus1 = 2;
    f.sub_layer_profile_present = true;
    f.sub_layer_level_present = true;
    f.conformance_window = true;
    f.bottom = 4;
    cases.push_back({"sub-layers", f, true, 1920, 1080});
  }
  {
    H265SpsFields f;
    // Cut to 16 bits this would pass as 4464.
    f.width = 70000;
    cases.push_back({"wider than 16 bits", f, false, 0, 0});
  }
  for (const H265CropCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes sps = BuildH265Sps(c.f);
    H265SpsParser parser(sps.data(), sps.size());
    ASSERT_EQ(parser.Parse(), c.ok);
    EXPECT_EQ(parser.width(), c.width);
    EXPECT_EQ(parser.height(), c.height);
  }
}

TEST(H265SpsParserTest, TruncatedSpsIsRefusedWithOneLogLine) {
  H265SpsFields f;
  f.conformance_window = true;
  f.bottom = 4;
  const Bytes sps = BuildH265Sps(f);
  // The last field read is the bottom offset; cut anywhere before it.
  for (size_t cut = 0; cut + 2 < sps.size(); ++cut) {
    // Cleared for each cut, since one warning per parse is expected, even for the empty input at
    // cut 0.
    test_support::LogCapture::instance().clear();
    H265SpsParser parser(sps.data(), cut);
    EXPECT_FALSE(parser.Parse()) << cut;
    EXPECT_EQ(test_support::LogCapture::instance().find(LOG_WARN, "H265 SPS truncated").size(), 1u) << cut;
  }
}

}  // namespace
}  // namespace rtp_test
