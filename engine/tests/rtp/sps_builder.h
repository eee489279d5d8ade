#pragma once
// Writes H.264 and H.265 parameter sets and slice headers field by field,
// for tables of cases the real encoders do not produce.
#include <cstdint>
#include <vector>

namespace rtp_test {

using Bytes = std::vector<uint8_t>;

struct H264SpsFields {
  uint32_t profile_idc = 66;  // 100 and the other high profiles carry chroma info
  uint32_t id = 0;
  uint32_t chroma_format_idc = 1;
  bool scaling_matrix_present = false;
  bool scaling_list_set = false;
  uint32_t pic_order_cnt_type = 0;
  uint32_t max_num_ref_frames = 1;
  uint32_t width_in_mbs_minus1 = 119;
  uint32_t height_in_map_units_minus1 = 67;
  bool frame_mbs_only = true;
  bool cropping = false;
  uint32_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
  bool vui = false;
  bool timing_info = false;
  bool nal_hrd = false;
  bool bitstream_restriction = false;
  uint32_t max_num_reorder_frames = 0;
  uint32_t max_dec_frame_buffering = 1;
};

// The escaped SPS body (after the NAL header byte).
Bytes BuildH264Sps(const H264SpsFields& f);

// The fields of an SPS body that the VUI rewrite may touch.
struct H264VuiFields {
  bool vui = false;
  bool timing_info = false;
  uint32_t time_scale = 0;
  bool nal_hrd = false;
  uint32_t hrd_bit_rate_value_minus1 = 0;
  bool bitstream_restriction = false;
  uint32_t max_bytes_per_pic_denom = 0, max_bits_per_mb_denom = 0;
  uint32_t log2_mv_h = 0, log2_mv_v = 0;
  uint32_t max_num_reorder_frames = 0;
  uint32_t max_dec_frame_buffering = 0;
  bool trailing_bits_ok = false;
};
// Reads back a body written like BuildH264Sps writes it (false when it cannot).
bool ReadH264Vui(const Bytes& escaped_body, H264VuiFields* out);

// A slice body (after the NAL header): first_mb_in_slice, slice_type, pps id, then filler.
Bytes BuildH264SliceHeader(uint32_t first_mb, uint32_t slice_type, uint32_t pps_id);
// A PPS body: pps id, sps id, then filler.
Bytes BuildH264Pps(uint32_t pps_id, uint32_t sps_id);

struct H265SpsFields {
  uint32_t max_sub_layers_minus1 = 0;
  bool sub_layer_profile_present = false;
  bool sub_layer_level_present = false;
  uint32_t chroma_format_idc = 1;
  bool separate_colour_plane = false;
  uint32_t width = 1920;
  uint32_t height = 1088;
  bool conformance_window = false;
  uint32_t left = 0, right = 0, top = 0, bottom = 0;
};
// The escaped SPS from sps_video_parameter_set_id on.
Bytes BuildH265Sps(const H265SpsFields& f);

}  // namespace rtp_test
