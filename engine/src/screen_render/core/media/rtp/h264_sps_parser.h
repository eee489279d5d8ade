#pragma once
// Reads an H.264 sequence parameter set up to its VUI flag.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/media/base/bit_reader.h"

struct H264SpsInfo {
  uint32_t width = 0;   // luma samples after cropping
  uint32_t height = 0;  // luma samples after cropping
  uint32_t delta_pic_order_always_zero_flag = 0;
  uint32_t separate_colour_plane_flag = 0;
  uint32_t frame_mbs_only_flag = 0;
  uint32_t log2_max_frame_num_minus4 = 0;
  uint32_t log2_max_pic_order_cnt_lsb_minus4 = 0;
  uint32_t pic_order_cnt_type = 0;
  uint32_t max_num_ref_frames = 0;
  uint32_t vui_parameters_present_flag = 0;
  uint32_t id = 0;
};

class H264SpsParser {
 public:
  // The SPS body after the NAL header byte, escaped as received.
  static std::optional<H264SpsInfo> Parse(const uint8_t* data, size_t length);
  // Reads an unescaped SPS body; on success the reader stands just after
  // vui_parameters_present_flag. Each refusal logs one line.
  static std::optional<H264SpsInfo> ParseToVuiFlag(BitReader* reader);
};
