/*
 * Builds parameter sets and slice headers bit by bit and reads H.264 VUI data back. Each builder
 * fills a Writer with fields in the order of the standard's syntax and returns Finish(), which
 * closes and escapes the body; the NAL header is left out. A failed write makes the result empty.
 * ReadH264Vui goes the other way: it removes the escaping, lets H264SpsParser consume everything
 * up to the VUI flag and reads the rest itself, so a change to the VUI fields in BuildH264Sps
 * needs a matching change there.
 */
#include "sps_builder.h"

#include <vector>

#include "core/media/base/bit_reader.h"
#include "core/media/base/bit_writer.h"
#include "core/media/base/buffer_t.h"
#include "core/media/rtp/h264_common.h"
#include "core/media/rtp/h264_sps_parser.h"

namespace rtp_test {
namespace {

// Holds at most 512 bytes before escaping. ok_ stays false after the first failed write, so the
// builders need not check each field.
class Writer {
 public:
  Writer() : bytes_(512, 0), w_(bytes_.data(), bytes_.size()) {}
  void Bits(uint64_t v, size_t n) { ok_ &= w_.WriteBits(v, n); }
  void Ue(uint32_t v) { ok_ &= w_.WriteExponentialGolomb(v); }
  // rbsp_trailing_bits, then the bytes escaped.
  Bytes Finish() {
    // The stop bit is written even on a byte boundary, and zeros then fill the byte. If it leaves
    // five bits used, three zeros follow, and the second GetPosition gives the number of whole
    // bytes.
    Bits(1, 1);
    size_t byte = 0, bit = 0;
    w_.GetPosition(&byte, &bit);
    if (bit) Bits(0, 8 - bit);
    w_.GetPosition(&byte, &bit);
    BufferT<uint8_t> out(0, 0);
    h264::WriteRbsp(bytes_.data(), byte, &out);
    return ok_ ? Bytes(out.data(), out.data() + out.size()) : Bytes();
  }

 private:
  // Must stay declared before w_, which is constructed with a pointer into it, and must not be
  // resized afterwards.
  std::vector<uint8_t> bytes_;
  BitWriter w_;
  bool ok_ = true;
};

// For other profiles BuildH264Sps leaves out the chroma and scaling fields, and chroma_format_idc
// has no effect.
bool HighProfile(uint32_t profile) {
  return profile == 100 || profile == 110 || profile == 122 || profile == 244;
}

}  // namespace

Bytes BuildH264Sps(const H264SpsFields& f) {
  Writer w;
  w.Bits(f.profile_idc, 8);
  w.Bits(0, 8);   // constraint flags
  w.Bits(40, 8);  // level 4.0
  w.Ue(f.id);
  if (HighProfile(f.profile_idc)) {
    w.Ue(f.chroma_format_idc);
    if (f.chroma_format_idc == 3) w.Bits(0, 1);
    w.Ue(0);
    w.Ue(0);
    w.Bits(0, 1);
    w.Bits(f.scaling_matrix_present, 1);
    // One flag per scaling list: eight lists, or twelve for 4:4:4. The value 0x80 sets the first
    // of eight flags or, written in twelve bits, the fifth.
    if (f.scaling_matrix_present) w.Bits(f.scaling_list_set ? 0x80 : 0, f.chroma_format_idc == 3 ? 12 : 8);
  }
  w.Ue(0);  // log2_max_frame_num_minus4
  w.Ue(f.pic_order_cnt_type);
  if (f.pic_order_cnt_type == 0) w.Ue(2);
  if (f.pic_order_cnt_type == 1) {
    w.Bits(0, 1);
    w.Ue(1);
    // The offsets are signed fields written through their unsigned codes: 1 stands for +1, 2 for
    // -1, 3 for +2 and 4 for -2.
    w.Ue(2);
    w.Ue(2);  // cycle of two
    w.Ue(3);
    w.Ue(4);
  }
  w.Ue(f.max_num_ref_frames);
  w.Bits(0, 1);
  // Sizes count 16-pixel macroblocks less one: the defaults 119 and 67 give 1920x1088. When
  // frame_mbs_only is false a map unit covers two rows, which doubles the height.
  w.Ue(f.width_in_mbs_minus1);
  w.Ue(f.height_in_map_units_minus1);
  w.Bits(f.frame_mbs_only, 1);
  if (!f.frame_mbs_only) w.Bits(0, 1);
  w.Bits(1, 1);  // direct_8x8_inference_flag
  w.Bits(f.cropping, 1);
  if (f.cropping) {
    w.Ue(f.crop_left);
    w.Ue(f.crop_right);
    w.Ue(f.crop_top);
    w.Ue(f.crop_bottom);
  }
  w.Bits(f.vui, 1);
  if (f.vui) {
    w.Bits(0, 1);  // aspect_ratio_info_present_flag
    w.Bits(0, 1);  // overscan_info_present_flag
    w.Bits(0, 1);  // video_signal_type_present_flag
    w.Bits(0, 1);  // chroma_loc_info_present_flag
    w.Bits(f.timing_info, 1);
    if (f.timing_info) {
      // One unit per tick and a time scale of 50 mean 25 frames per second, as a frame lasts two
      // ticks.
      w.Bits(1, 32);
      w.Bits(50, 32);
      w.Bits(1, 1);
    }
    w.Bits(f.nal_hrd, 1);
    if (f.nal_hrd) {
      w.Ue(0);  // cpb_cnt_minus1
      w.Bits(0x45, 8);
      w.Ue(1000);    // bit_rate_value_minus1
      w.Ue(2000);    // cpb_size_value_minus1
      w.Bits(0, 1);  // cbr_flag
      w.Bits(0xFFFFF, 20);
    }
    w.Bits(0, 1);                 // vcl_hrd_parameters_present_flag
    if (f.nal_hrd) w.Bits(0, 1);  // low_delay_hrd_flag
    w.Bits(0, 1);                 // pic_struct_present_flag
    w.Bits(f.bitstream_restriction, 1);
    if (f.bitstream_restriction) {
      w.Bits(1, 1);
      w.Ue(2);
      w.Ue(1);
      w.Ue(16);
      w.Ue(16);
      w.Ue(f.max_num_reorder_frames);
      w.Ue(f.max_dec_frame_buffering);
    }
  }
  return w.Finish();
}

// When this returns false, out may be untouched or partly filled, so its fields count only after
// true.
bool ReadH264Vui(const Bytes& escaped_body, H264VuiFields* out) {
  const std::vector<uint8_t> rbsp = h264::ParseRbsp(escaped_body.data(), escaped_body.size());
  BitReader r(rbsp.data(), rbsp.size());
  const auto sps = H264SpsParser::ParseToVuiFlag(&r);
  if (!sps) return false;
  *out = H264VuiFields();
  out->vui = sps->vui_parameters_present_flag;
  auto bit = [&]() {
    uint32_t b = 0;
    // Throwing leaves the nested reads at once when the data runs out; the catch below turns it
    // into false.
    if (!r.ReadBits(&b, 1)) throw 0;
    return b != 0;
  };
  auto bits = [&](size_t n) {
    uint32_t b = 0;
    if (!r.ReadBits(&b, n)) throw 0;
    return b;
  };
  auto ue = [&]() {
    uint32_t b = 0;
    if (!r.ReadExponentialGolomb(&b)) throw 0;
    return b;
  };
  try {
    if (out->vui) {
      if (bit()) {
        // The value 255 announces an explicit aspect ratio, two 16-bit numbers that are skipped
        // together.
        if (bits(8) == 255) bits(32);
      }
      if (bit()) bit();
      if (bit()) {
        bits(4);
        if (bit()) bits(24);
      }
      if (bit()) {
        ue();
        ue();
      }
      out->timing_info = bit();
      if (out->timing_info) {
        bits(32);
        out->time_scale = bits(32);
        bit();
      }
      out->nal_hrd = bit();
      if (out->nal_hrd) {
        const uint32_t count = ue();
        bits(8);
        // count is the number of entries less one, hence the <=. With several entries the last bit
        // rate is kept.
        for (uint32_t i = 0; i <= count; ++i) {
          out->hrd_bit_rate_value_minus1 = ue();
          ue();
          bit();
        }
        bits(20);
      }
      const bool vcl = bit();
      if (vcl) return false;  // not written by the builder
      if (out->nal_hrd) bit();
      bit();
      out->bitstream_restriction = bit();
      if (out->bitstream_restriction) {
        bit();
        out->max_bytes_per_pic_denom = ue();
        out->max_bits_per_mb_denom = ue();
        out->log2_mv_h = ue();
        out->log2_mv_v = ue();
        out->max_num_reorder_frames = ue();
        out->max_dec_frame_buffering = ue();
      }
    }
    // rbsp_stop_one_bit, then zero bits only.
    out->trailing_bits_ok = bit();
    while (r.RemainingBits() > 0) out->trailing_bits_ok &= !bit();
  } catch (int) {
    return false;
  }
  return true;
}

Bytes BuildH264SliceHeader(uint32_t first_mb, uint32_t slice_type, uint32_t pps_id) {
  Writer w;
  w.Ue(first_mb);
  w.Ue(slice_type);
  w.Ue(pps_id);
  w.Bits(0xABCDEF, 24);
  return w.Finish();
}

Bytes BuildH264Pps(uint32_t pps_id, uint32_t sps_id) {
  Writer w;
  w.Ue(pps_id);
  w.Ue(sps_id);
  w.Bits(0x5A, 8);
  return w.Finish();
}

Bytes BuildH265Sps(const H265SpsFields& f) {
  Writer w;
  w.Bits(0, 4);  // sps_video_parameter_set_id
  w.Bits(f.max_sub_layers_minus1, 3);
  w.Bits(1, 1);
  w.Bits(0x01, 8);         // profile space, tier, Main
  w.Bits(0x60000000, 32);  // compatibility flags
  w.Bits(0xB, 4);
  w.Bits(0, 43);
  w.Bits(0, 1);
  w.Bits(93, 8);  // level 3.1
  for (uint32_t i = 0; i < f.max_sub_layers_minus1; ++i) {
    w.Bits(f.sub_layer_profile_present, 1);
    w.Bits(f.sub_layer_level_present, 1);
  }
  if (f.max_sub_layers_minus1 > 0) {
    // Flag pairs and padding pairs together always make eight, or 16 bits: two sub-layers write
    // two pairs of flags and six pairs of zeros.
    for (uint32_t i = f.max_sub_layers_minus1; i < 8; ++i) w.Bits(0, 2);
  }
  for (uint32_t i = 0; i < f.max_sub_layers_minus1; ++i) {
    if (f.sub_layer_profile_present) {
      w.Bits(0x01, 8);
      w.Bits(0xFFFFFFFF, 32);  // ones, so a wrong skip shows
      w.Bits(0xF, 4);
      w.Bits(0x7FFFFFFFFFFull, 43);
      w.Bits(1, 1);
    }
    if (f.sub_layer_level_present) w.Bits(0xFF, 8);
  }
  w.Ue(0);  // sps_seq_parameter_set_id
  w.Ue(f.chroma_format_idc);
  if (f.chroma_format_idc == 3) w.Bits(f.separate_colour_plane, 1);
  w.Ue(f.width);
  w.Ue(f.height);
  w.Bits(f.conformance_window, 1);
  // The offsets count chroma samples: with 4:2:0 a bottom of 4 removes 8 lines, which turns 1088
  // into 1080.
  if (f.conformance_window) {
    w.Ue(f.left);
    w.Ue(f.right);
    w.Ue(f.top);
    w.Ue(f.bottom);
  }
  w.Ue(0);  // bit_depth_luma_minus8, the first field the parser does not read
  return w.Finish();
}

}  // namespace rtp_test
