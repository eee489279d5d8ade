/*
 * Finds the cropped picture size in an H.265 SPS. Parse unescapes the borrowed bytes into a local
 * buffer, skips the profile and level data, whose size varies with the number of sub-layers, and
 * then reads the chroma format, the coded size and the conformance window. The fields are packed
 * without markers, so each skip must match the syntax to the bit. Width and height are stored only
 * after the checks have passed.
 */
#include "core/media/rtp/h265_sps_parser.h"

#include "common/logger.h"
#include "core/media/base/bit_reader.h"
#include "core/media/base/byte_buffer.h"

namespace {

// general_profile_space .. general_level_idc, less the level.
constexpr size_t kProfileBits = 8 + 32 + 4 + 43 + 1;
constexpr size_t kLevelBits = 8;
// The count field has 3 bits and so goes up to 7, which keeps the loop indices inside the arrays.
constexpr uint32_t kMaxSubLayers = 8;
// The header carries the picture size in 16 bits.
constexpr uint64_t kMaxPictureDimension = 0xFFFF;

}  // namespace

#define H265_SPS_READ(expr)                     \
  do {                                          \
    if (!(expr)) {                              \
      LOG_W("H265 SPS truncated or malformed"); \
      return false;                             \
    }                                           \
  } while (0)

bool H265SpsParser::Parse() {
  // Drop the 03 of every 00 00 03.
  ByteBufferWriter rbsp;
  for (size_t i = 0; i < length_;) {
    if (length_ - i >= 3 && sps_[i] == 0 && sps_[i + 1] == 0 && sps_[i + 2] == 3) {
      rbsp.WriteBytes(sps_ + i, 2);
      i += 3;
    } else {
      rbsp.WriteBytes(sps_ + i, 1);
      ++i;
    }
  }
  BitReader reader(rbsp.Data(), rbsp.Length());

  uint32_t max_sub_layers_minus1 = 0;
  H265_SPS_READ(reader.ConsumeBits(4));  // sps_video_parameter_set_id
  H265_SPS_READ(reader.ReadBits(&max_sub_layers_minus1, 3));
  H265_SPS_READ(reader.ConsumeBits(1));  // sps_temporal_id_nesting_flag
  H265_SPS_READ(reader.ConsumeBits(kProfileBits + kLevelBits));

  bool profile_present[kMaxSubLayers] = {};
  bool level_present[kMaxSubLayers] = {};
  // Flags for all the sub-layers come first and their data later, so the flags have to be kept.
  for (uint32_t i = 0; i < max_sub_layers_minus1; ++i) {
    uint32_t flag = 0;
    H265_SPS_READ(reader.ReadBits(&flag, 1));
    profile_present[i] = flag != 0;
    H265_SPS_READ(reader.ReadBits(&flag, 1));
    level_present[i] = flag != 0;
  }
  if (max_sub_layers_minus1 > 0) {
    // Flags and padding fill 16 bits together: a count of 2 gives 4 flag bits and 6 reserved
    // pairs.
    for (uint32_t i = max_sub_layers_minus1; i < 8; ++i) H265_SPS_READ(reader.ConsumeBits(2));  // reserved
  }
  for (uint32_t i = 0; i < max_sub_layers_minus1; ++i) {
    if (profile_present[i]) H265_SPS_READ(reader.ConsumeBits(kProfileBits));
    if (level_present[i]) H265_SPS_READ(reader.ConsumeBits(kLevelBits));
  }

  uint32_t ignored = 0;
  uint32_t chroma_format_idc = 0;
  uint32_t separate_colour_plane_flag = 0;
  H265_SPS_READ(reader.ReadExponentialGolomb(&ignored));  // sps_seq_parameter_set_id
  H265_SPS_READ(reader.ReadExponentialGolomb(&chroma_format_idc));
  if (chroma_format_idc == 3) H265_SPS_READ(reader.ReadBits(&separate_colour_plane_flag, 1));

  uint32_t pic_width = 0;
  uint32_t pic_height = 0;
  uint32_t conformance_window = 0;
  uint32_t left = 0, right = 0, top = 0, bottom = 0;
  H265_SPS_READ(reader.ReadExponentialGolomb(&pic_width));
  H265_SPS_READ(reader.ReadExponentialGolomb(&pic_height));
  H265_SPS_READ(reader.ReadBits(&conformance_window, 1));
  if (conformance_window) {
    H265_SPS_READ(reader.ReadExponentialGolomb(&left));
    H265_SPS_READ(reader.ReadExponentialGolomb(&right));
    H265_SPS_READ(reader.ReadExponentialGolomb(&top));
    H265_SPS_READ(reader.ReadExponentialGolomb(&bottom));
  }

  uint64_t crop_x = 0;
  uint64_t crop_y = 0;
  if (conformance_window) {
    const bool subsampled = !separate_colour_plane_flag;
    // The window offsets count chroma samples. In 4:2:0 a 1920 x 1088 picture with bottom 4 loses
    // 2 * 4 = 8 lines and becomes 1920 x 1080.
    const uint64_t sub_width_c = subsampled && (chroma_format_idc == 1 || chroma_format_idc == 2) ? 2 : 1;
    const uint64_t sub_height_c = subsampled && chroma_format_idc == 1 ? 2 : 1;
    crop_x = sub_width_c * (uint64_t{left} + right);
    crop_y = sub_height_c * (uint64_t{top} + bottom);
    if (crop_x >= pic_width || crop_y >= pic_height) {
      LOG_W("H265 SPS refused: conformance window %llu x %llu not smaller than the picture %u x %u",
            static_cast<unsigned long long>(crop_x), static_cast<unsigned long long>(crop_y), pic_width,
            pic_height);
      return false;
    }
  }
  // No wrap is possible: the crop is either 0 or was checked to be smaller than the picture.
  const uint64_t width = pic_width - crop_x;
  const uint64_t height = pic_height - crop_y;
  if (width > kMaxPictureDimension || height > kMaxPictureDimension) {
    LOG_W("H265 SPS refused: picture %llu x %llu too large", static_cast<unsigned long long>(width),
          static_cast<unsigned long long>(height));
    return false;
  }
  // A refused SPS never gets here, so the getters then keep their former values, 0 for a new
  // object.
  width_ = static_cast<uint16_t>(width);
  height_ = static_cast<uint16_t>(height);
  return true;
}
