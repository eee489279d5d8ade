/*
 * Checks the H.264 parameter set code: emulation prevention in both directions, picture size and
 * cropping from the SPS, the VUI rewrite, and the ids read from PPS and slice headers. SPS cases
 * start as H264SpsFields, which BuildH264Sps turns into a body without the NAL header byte, the
 * form that the parser and the rewriter take. Rewritten bodies go back through ReadH264Vui and the
 * parser, so the new limits and the unchanged picture are checked on the same bytes. Tests that
 * count log lines clear the shared capture first.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../support/log_capture.h"
#include "common/logger.h"
#include "core/media/rtp/h264_common.h"
#include "core/media/rtp/h264_pps_parser.h"
#include "core/media/rtp/h264_sps_parser.h"
#include "core/media/rtp/h264_sps_vui_rewriter.h"
#include "sps_builder.h"

namespace rtp_test {
namespace {

Bytes Unescape(const Bytes& b) { return h264::ParseRbsp(b.data(), b.size()); }

Bytes Escape(const Bytes& b) {
  BufferT<uint8_t> out(0, 0);
  h264::WriteRbsp(b.data(), b.size(), &out);
  return Bytes(out.data(), out.data() + out.size());
}

// Two zeros followed by a byte of 0 to 3 get a 03 in between, so that no start code can appear
// inside a unit; a following 4 needs none. Each row is run both ways, so it has to be a true round
// trip.
TEST(H264RbspTest, EmulationPrevention) {
  const struct {
    Bytes escaped;
    Bytes rbsp;
  } cases[] = {
      {{0, 0, 3, 1}, {0, 0, 1}},
      {{0, 0, 3, 0}, {0, 0, 0}},
      {{0, 0, 3, 3}, {0, 0, 3}},
      {{0, 0, 3, 0, 0, 3, 2}, {0, 0, 0, 0, 2}},
      {{0, 0, 4, 0, 0}, {0, 0, 4, 0, 0}},
      {{1, 2, 3}, {1, 2, 3}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Unescape(c.escaped), c.rbsp);
    EXPECT_EQ(Escape(c.rbsp), c.escaped);
  }
  // A lone 00 00 03 at the end still loses its 03.
  EXPECT_EQ(Unescape({0, 0, 3}), (Bytes{0, 0}));
  // Three zeros: the count restarts after the inserted 03.
  EXPECT_EQ(Escape({0, 0, 0, 0, 0}), (Bytes{0, 0, 3, 0, 0, 3, 0}));
}

// width and height are compared only when ok is true, so refused cases carry zeros there.
struct CropCase {
  const char* name;
  H264SpsFields f;
  bool ok;
  uint32_t width, height;
};

H264SpsFields Fields1080p() {
  H264SpsFields f;
  f.cropping = true;
  f.crop_bottom = 4;
  return f;
}

TEST(H264SpsParserTest, PictureSizeAndCrop) {
  std::vector<CropCase> cases;
  cases.push_back({"1080p", Fields1080p(), true, 1920, 1080});
  {
    H264SpsFields f;
    cases.push_back({"no crop", f, true, 1920, 1088});
  }
  {
    H264SpsFields f = Fields1080p();
    f.crop_bottom = 0;
    f.crop_top = 272;     // 2 * 272 = 544 ...
    f.crop_bottom = 272;  // ... twice is the whole height
    cases.push_back({"crop equal to the picture", f, false, 0, 0});
  }
  {
    H264SpsFields f = Fields1080p();
    // Doubled in 32 bits this wraps to 0xFFFFFFE0, and 1088 minus that wraps again to 1120. A
    // plain 32-bit calculation would thus accept the crop with a believable height.
    f.crop_bottom = 0xFFFFFFF0u;
    cases.push_back({"crop larger than the picture", f, false, 0, 0});
  }
  {
    H264SpsFields f = Fields1080p();
    f.crop_bottom = 0;
    // 960 units of two samples are the whole 1920, which leaves a width of zero.
    f.crop_right = 960;
    cases.push_back({"width cropped away", f, false, 0, 0});
  }
  {
    // Field-coded 1080i: 34 map units of 32 lines; a crop unit is 4 lines.
    H264SpsFields f = Fields1080p();
    f.frame_mbs_only = false;
    f.height_in_map_units_minus1 = 33;
    f.crop_bottom = 2;
    cases.push_back({"field-coded", f, true, 1920, 1080});
  }
  {
    H264SpsFields f = Fields1080p();
    // 4:2:0 crops in steps of two samples across, so 4 units take 8 off the width.
    f.crop_right = 4;
    cases.push_back({"right crop of 4:2:0", f, true, 1912, 1080});
  }
  {
    H264SpsFields f = Fields1080p();
    // chroma_format_idc is only coded for certain profiles, 100 among them; for the others 4:2:0
    // is implied. Without this line the monochrome setting would not reach the parser.
    f.profile_idc = 100;
    f.chroma_format_idc = 0;  // monochrome: one line per crop unit in frames
    f.crop_bottom = 8;
    cases.push_back({"monochrome", f, true, 1920, 1080});
  }
  {
    H264SpsFields f = Fields1080p();
    f.profile_idc = 100;
    f.chroma_format_idc = 0;
    f.frame_mbs_only = false;
    f.height_in_map_units_minus1 = 33;
    // Field coding doubles the one-line unit of monochrome, so 4 units remove 8 lines.
    f.crop_bottom = 4;
    cases.push_back({"monochrome field-coded", f, true, 1920, 1080});
  }
  {
    H264SpsFields f = Fields1080p();
    f.profile_idc = 244;
    // With full-size chroma a crop unit is one sample by one line: 1920 - 2 = 1918 and 1088 - 8 =
    // 1080.
    f.chroma_format_idc = 3;
    f.crop_bottom = 8;
    f.crop_right = 2;
    cases.push_back({"4:4:4", f, true, 1918, 1080});
  }
  {
    H264SpsFields f;
    f.profile_idc = 100;
    // 4:2:2 halves chroma across but not down, so a unit is two samples wide and one line high:
    // the left crop of 1 removes 2 samples and the bottom crop of 8 removes 8 lines.
    f.chroma_format_idc = 2;
    f.cropping = true;
    f.crop_bottom = 8;
    f.crop_left = 1;
    cases.push_back({"4:2:2", f, true, 1918, 1080});
  }
  {
    H264SpsFields f;
    f.width_in_mbs_minus1 = 5000;  // 80016 samples: more than the header carries
    cases.push_back({"wider than 16 bits", f, false, 0, 0});
  }
  {
    H264SpsFields f;
    // This type puts extra fields of its own ahead of the picture size. A correct size shows that
    // they were read at their exact length.
    f.pic_order_cnt_type = 1;
    cases.push_back({"pic_order_cnt_type 1", f, true, 1920, 1088});
  }
  for (const CropCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes body = BuildH264Sps(c.f);
    ASSERT_FALSE(body.empty());
    const std::optional<H264SpsInfo> sps = H264SpsParser::Parse(body.data(), body.size());
    ASSERT_EQ(sps.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(sps->width, c.width);
      EXPECT_EQ(sps->height, c.height);
      EXPECT_EQ(sps->frame_mbs_only_flag, c.f.frame_mbs_only ? 1u : 0u);
      EXPECT_EQ(sps->max_num_ref_frames, c.f.max_num_ref_frames);
    }
  }
}

TEST(H264SpsParserTest, TruncatedSpsIsRefusedWithOneLogLine) {
  const Bytes body = BuildH264Sps(Fields1080p());
  // Cuts run from 0 to size - 2. A cut that loses just the last byte is outside the loop, as that
  // byte can consist of trailing bits alone.
  for (size_t cut = 0; cut + 1 < body.size(); ++cut) {
    test_support::LogCapture::instance().clear();
    EXPECT_FALSE(H264SpsParser::Parse(body.data(), cut).has_value()) << cut;
    EXPECT_EQ(test_support::LogCapture::instance().find(LOG_WARN, "SPS truncated").size(), 1u) << cut;
  }
}

TEST(H264SpsParserTest, ScalingListsAreNotSupported) {
  H264SpsFields f = Fields1080p();
  f.profile_idc = 100;
  f.scaling_matrix_present = true;
  f.scaling_list_set = true;
  const Bytes with_list = BuildH264Sps(f);
  EXPECT_FALSE(H264SpsParser::Parse(with_list.data(), with_list.size()).has_value());
  // The matrix flag stays set but no list follows, and that is accepted: what the parser refuses
  // is an actual list.
  f.scaling_list_set = false;
  const Bytes without = BuildH264Sps(f);
  EXPECT_TRUE(H264SpsParser::Parse(without.data(), without.size()).has_value());
}

struct RewriteCase {
  const char* name;
  H264SpsFields f;
  SpsRewriteResult result;
};

TEST(H264SpsVuiRewriterTest, Outcomes) {
  std::vector<RewriteCase> cases;
  {
    H264SpsFields f;
    f.max_num_ref_frames = 3;
    cases.push_back({"no VUI", f, kSpsRewriteRewritten});
  }
  {
    H264SpsFields f;
    // With type 2 the output order equals the decoding order, so a decoder has no reordering to
    // wait for and the SPS can stay as it is.
    f.pic_order_cnt_type = 2;
    cases.push_back({"pic_order_cnt_type 2", f, kSpsRewriteNotNeeded});
  }
  {
    H264SpsFields f;
    f.vui = true;
    f.bitstream_restriction = true;
    f.max_num_ref_frames = 2;
    f.max_dec_frame_buffering = 2;
    cases.push_back({"already suitable", f, kSpsRewriteAlreadySuitable});
  }
  {
    H264SpsFields f;
    f.vui = true;
    f.bitstream_restriction = true;
    f.max_num_ref_frames = 2;
    // A non-zero reorder count lets a decoder hold frames back, so the restriction is replaced
    // although one is already there.
    f.max_num_reorder_frames = 2;
    f.max_dec_frame_buffering = 3;
    cases.push_back({"reordering", f, kSpsRewriteRewritten});
  }
  {
    H264SpsFields f;
    f.vui = true;
    f.bitstream_restriction = true;
    f.max_num_ref_frames = 1;
    // The buffer of 2 exceeds the single reference frame, so it must come down to 1 even though no
    // reordering is announced.
    f.max_dec_frame_buffering = 2;
    cases.push_back({"decoder buffer above the reference frames", f, kSpsRewriteRewritten});
  }
  {
    H264SpsFields f;
    // A VUI without a restriction: the rewriter has to carry the timing and HRD fields over before
    // it adds its own, which the checks on time_scale and the bit rate confirm.
    f.vui = true;
    f.timing_info = true;
    f.nal_hrd = true;
    f.max_num_ref_frames = 4;
    cases.push_back({"timing and HRD, no restriction", f, kSpsRewriteRewritten});
  }
  {
    H264SpsFields f = Fields1080p();
    f.pic_order_cnt_type = 1;
    cases.push_back({"pic_order_cnt_type 1", f, kSpsRewriteRewritten});
  }
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes body = BuildH264Sps(c.f);
    BufferT<uint8_t> out(0, 0);
    // A NAL header byte goes in first to show that RewriteSps appends and does not overwrite. The
    // size of 1 then proves that nothing was added, and the read-back skips this byte.
    out.AppendByte(0x67);
    std::optional<H264SpsInfo> sps;
    EXPECT_EQ(H264SpsVuiRewriter::RewriteSps(body.data(), body.size(), &sps, &out), c.result);
    // The parsed SPS is filled in for each of these outcomes, so the picture size is known even
    // when no rewrite was made.
    ASSERT_TRUE(sps.has_value());
    if (c.result != kSpsRewriteRewritten) {
      EXPECT_EQ(out.size(), 1u);  // nothing appended
      continue;
    }
    const Bytes rewritten(out.data() + 1, out.data() + out.size());
    H264VuiFields vui;
    ASSERT_TRUE(ReadH264Vui(rewritten, &vui));
    EXPECT_TRUE(vui.vui);
    EXPECT_TRUE(vui.bitstream_restriction);
    // No reordering, and a buffer no larger than the reference frames, are the point of the
    // rewrite. The reordering case, for example, goes from 2 and 3 to 0 and 2.
    EXPECT_EQ(vui.max_num_reorder_frames, 0u);
    EXPECT_EQ(vui.max_dec_frame_buffering, c.f.max_num_ref_frames);
    EXPECT_EQ(vui.max_bytes_per_pic_denom, 2u);
    EXPECT_EQ(vui.max_bits_per_mb_denom, 1u);
    EXPECT_EQ(vui.log2_mv_h, 16u);
    EXPECT_EQ(vui.log2_mv_v, 16u);
    EXPECT_TRUE(vui.trailing_bits_ok);
    // Fields before the restriction survive.
    EXPECT_EQ(vui.timing_info, c.f.timing_info);
    if (c.f.timing_info) {
      EXPECT_EQ(vui.time_scale, 50u);
    }
    EXPECT_EQ(vui.nal_hrd, c.f.nal_hrd);
    if (c.f.nal_hrd) {
      EXPECT_EQ(vui.hrd_bit_rate_value_minus1, 1000u);
    }
    // The rewritten SPS parses to the same picture.
    const std::optional<H264SpsInfo> again = H264SpsParser::Parse(rewritten.data(), rewritten.size());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->width, sps->width);
    EXPECT_EQ(again->height, sps->height);
    EXPECT_EQ(again->vui_parameters_present_flag, 1u);
  }
}

TEST(H264SpsVuiRewriterTest, UnparsableSpsFailsWithoutAppending) {
  const Bytes body = BuildH264Sps(Fields1080p());
  BufferT<uint8_t> out(0, 0);
  std::optional<H264SpsInfo> sps;
  // Three bytes hold just the profile, the constraint flags and the level, so the parse ends
  // before the first id. On failure both the SPS and the output are left empty.
  EXPECT_EQ(H264SpsVuiRewriter::RewriteSps(body.data(), 3, &sps, &out), kSpsRewriteFailure);
  EXPECT_FALSE(sps.has_value());
  EXPECT_EQ(out.size(), 0u);
}

TEST(H264PpsParserTest, Ids) {
  const Bytes pps = BuildH264Pps(5, 2);
  uint32_t pps_id = 0, sps_id = 0;
  ASSERT_TRUE(H264PpsParser::ReadIds(pps.data(), pps.size(), &pps_id, &sps_id));
  EXPECT_EQ(pps_id, 5u);
  EXPECT_EQ(sps_id, 2u);

  test_support::LogCapture::instance().clear();
  // An Exp-Golomb number is a row of zeros, a 1 and then as many further bits. Sixteen zero bits
  // never reach the 1, so not even the first id can be read.
  const uint8_t zeros[] = {0, 0};
  EXPECT_FALSE(H264PpsParser::ReadIds(zeros, sizeof(zeros), &pps_id, &sps_id));
  EXPECT_EQ(test_support::LogCapture::instance().find(LOG_WARN, "PPS truncated").size(), 1u);

  // The PPS id is the third number in a slice header, behind the first macroblock and the slice
  // type. 120 is coded in 13 bits, so with a length of 1 the data ends inside the first number and
  // no id comes back.
  const Bytes slice = BuildH264SliceHeader(120, 7, 9);
  EXPECT_EQ(H264PpsParser::ReadIdFromSlice(slice.data(), slice.size()), std::optional<uint32_t>(9));
  EXPECT_EQ(H264PpsParser::ReadIdFromSlice(slice.data(), 1), std::nullopt);
  EXPECT_EQ(H264PpsParser::ReadIdFromSlice(nullptr, 0), std::nullopt);
}

}  // namespace
}  // namespace rtp_test
