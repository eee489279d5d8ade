/*
 * Walks an H.264 SPS field by field to get the cropped picture size and the few syntax elements
 * the VUI rewriter needs. Parse unescapes the body and hands a bit reader to ParseToVuiFlag, which
 * does the real work and can also be called directly by a caller that goes on reading from the
 * same position. Fields carry no lengths or markers, so even an unwanted one must be consumed
 * exactly, or what comes after it is misread. A failed read or a refused size ends in nullopt.
 */
#include "core/media/rtp/h264_sps_parser.h"

#include <vector>

#include "common/logger.h"
#include "core/media/rtp/h264_common.h"

namespace {

// The high profiles carry chroma format, bit depths and scaling matrices.
bool HasChromaInfo(uint32_t profile_idc) {
  switch (profile_idc) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
      return true;
    default:
      return false;
  }
}

// The header carries the picture size in 16 bits.
constexpr uint64_t kMaxPictureDimension = 0xFFFF;

}  // namespace

// The return leaves the function that uses the macro, and the do/while wrapper makes it one
// statement, so it can follow an if without braces.
#define SPS_READ(expr)                     \
  do {                                     \
    if (!(expr)) {                         \
      LOG_W("SPS truncated or malformed"); \
      return std::nullopt;                 \
    }                                      \
  } while (0)

std::optional<H264SpsInfo> H264SpsParser::Parse(const uint8_t* data, size_t length) {
  const std::vector<uint8_t> rbsp = h264::ParseRbsp(data, length);
  BitReader reader(rbsp.data(), rbsp.size());
  return ParseToVuiFlag(&reader);
}

std::optional<H264SpsInfo> H264SpsParser::ParseToVuiFlag(BitReader* reader) {
  H264SpsInfo sps;
  uint32_t profile_idc = 0;
  uint32_t golomb_ignored = 0;
  SPS_READ(reader->ReadBits(&profile_idc, 8));
  // Constraint flags, reserved bits and level_idc.
  SPS_READ(reader->ConsumeBits(16));
  SPS_READ(reader->ReadExponentialGolomb(&sps.id));

  // Profiles outside the list do not transmit this field; 1 means 4:2:0, and the crop units below
  // depend on it.
  uint32_t chroma_format_idc = 1;
  if (HasChromaInfo(profile_idc)) {
    SPS_READ(reader->ReadExponentialGolomb(&chroma_format_idc));
    if (chroma_format_idc == 3) SPS_READ(reader->ReadBits(&sps.separate_colour_plane_flag, 1));
    SPS_READ(reader->ReadExponentialGolomb(&golomb_ignored));  // bit_depth_luma_minus8
    SPS_READ(reader->ReadExponentialGolomb(&golomb_ignored));  // bit_depth_chroma_minus8
    SPS_READ(reader->ConsumeBits(1));                          // qpprime_y_zero_transform_bypass_flag
    uint32_t scaling_matrix_present = 0;
    SPS_READ(reader->ReadBits(&scaling_matrix_present, 1));
    if (scaling_matrix_present) {
      uint32_t lists_present = 0;
      // One presence flag per list, read together. A matrix flag with no list set is accepted
      // because no list data follows; with a list set, parsing stops, as the lists vary in length
      // and are not decoded here.
      SPS_READ(reader->ReadBits(&lists_present, chroma_format_idc == 3 ? 12 : 8));
      if (lists_present) {
        LOG_I("SPS with scaling lists is not supported");
        return std::nullopt;
      }
    }
  }

  SPS_READ(reader->ReadExponentialGolomb(&sps.log2_max_frame_num_minus4));
  SPS_READ(reader->ReadExponentialGolomb(&sps.pic_order_cnt_type));
  if (sps.pic_order_cnt_type == 0) {
    SPS_READ(reader->ReadExponentialGolomb(&sps.log2_max_pic_order_cnt_lsb_minus4));
  } else if (sps.pic_order_cnt_type == 1) {
    SPS_READ(reader->ReadBits(&sps.delta_pic_order_always_zero_flag, 1));
    // The two offsets and the cycle entries are signed codes, but signed and unsigned Exp-Golomb
    // codes have the same length, so an unsigned read skips them correctly.
    SPS_READ(reader->ReadExponentialGolomb(&golomb_ignored));  // offset_for_non_ref_pic
    SPS_READ(reader->ReadExponentialGolomb(&golomb_ignored));  // offset_for_top_to_bottom_field
    uint32_t cycle = 0;
    SPS_READ(reader->ReadExponentialGolomb(&cycle));
    // Each code takes at least one bit, so the data bounds this loop.
    for (uint32_t i = 0; i < cycle; ++i) SPS_READ(reader->ReadExponentialGolomb(&golomb_ignored));
  }

  SPS_READ(reader->ReadExponentialGolomb(&sps.max_num_ref_frames));
  SPS_READ(reader->ConsumeBits(1));  // gaps_in_frame_num_value_allowed_flag
  uint32_t width_in_mbs_minus1 = 0;
  uint32_t height_in_map_units_minus1 = 0;
  SPS_READ(reader->ReadExponentialGolomb(&width_in_mbs_minus1));
  SPS_READ(reader->ReadExponentialGolomb(&height_in_map_units_minus1));
  SPS_READ(reader->ReadBits(&sps.frame_mbs_only_flag, 1));
  if (!sps.frame_mbs_only_flag) SPS_READ(reader->ConsumeBits(1));  // mb_adaptive_frame_field_flag
  SPS_READ(reader->ConsumeBits(1));                                // direct_8x8_inference_flag

  uint32_t cropping = 0;
  uint32_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
  SPS_READ(reader->ReadBits(&cropping, 1));
  if (cropping) {
    SPS_READ(reader->ReadExponentialGolomb(&crop_left));
    SPS_READ(reader->ReadExponentialGolomb(&crop_right));
    SPS_READ(reader->ReadExponentialGolomb(&crop_top));
    SPS_READ(reader->ReadExponentialGolomb(&crop_bottom));
  }
  SPS_READ(reader->ReadBits(&sps.vui_parameters_present_flag, 1));

  // Sizes in 64 bits: the codes reach 2^32 - 2.
  const uint64_t field_factor = 2 - sps.frame_mbs_only_flag;
  // Example: 119 and 67 with frame_mbs_only_flag 1 give 1920 x 1088; in 4:2:0 a crop_bottom of 4
  // then removes 2 * 4 = 8 lines and leaves 1080.
  const uint64_t width = 16 * (uint64_t{width_in_mbs_minus1} + 1);
  const uint64_t height = 16 * field_factor * (uint64_t{height_in_map_units_minus1} + 1);

  // Crop units as the standard gives them: a field-coded picture crops in
  // pairs of lines on top of the chroma subsampling.
  uint64_t crop_unit_x = 1;
  uint64_t crop_unit_y = field_factor;
  // Monochrome and separately coded planes have no subsampled chroma to stay aligned with, so they
  // crop in single columns and in field_factor lines.
  if (!sps.separate_colour_plane_flag && chroma_format_idc != 0) {
    const uint64_t sub_width_c = (chroma_format_idc == 1 || chroma_format_idc == 2) ? 2 : 1;
    const uint64_t sub_height_c = chroma_format_idc == 1 ? 2 : 1;
    crop_unit_x = sub_width_c;
    crop_unit_y = sub_height_c * field_factor;
  }
  const uint64_t crop_x = crop_unit_x * (uint64_t{crop_left} + crop_right);
  const uint64_t crop_y = crop_unit_y * (uint64_t{crop_top} + crop_bottom);
  // Equality is refused too: the unsigned subtractions below then cannot wrap, and the resulting
  // size is at least 1 x 1.
  if (crop_x >= width || crop_y >= height) {
    LOG_W("SPS refused: crop %llu x %llu not smaller than the picture %llu x %llu",
          static_cast<unsigned long long>(crop_x), static_cast<unsigned long long>(crop_y),
          static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
    return std::nullopt;
  }
  // The limit applies to the cropped size, and it makes the narrowing casts below lossless.
  if (width - crop_x > kMaxPictureDimension || height - crop_y > kMaxPictureDimension) {
    LOG_W("SPS refused: picture %llu x %llu too large", static_cast<unsigned long long>(width - crop_x),
          static_cast<unsigned long long>(height - crop_y));
    return std::nullopt;
  }
  sps.width = static_cast<uint32_t>(width - crop_x);
  sps.height = static_cast<uint32_t>(height - crop_y);
  return sps;
}
