/*
 * Produces an SPS whose VUI promises zero reordered frames and a decoder buffer no larger than the
 * reference frame count. RewriteSps parses up to the VUI flag, copies the bytes so far into a
 * scratch buffer and sets a writer on the flag's own bit. From there CopyVui copies or creates the
 * VUI, replacing its last two values where needed, and CopyTail moves what remains. The new fields
 * can differ in length from the old, so the copy works in bits, not bytes. The caller's buffer is
 * touched only at the end, once the copying has succeeded.
 */
#include "core/media/rtp/h264_sps_vui_rewriter.h"

#include <vector>

#include "common/logger.h"
#include "core/media/rtp/h264_common.h"

namespace {

// Room for a VUI longer than the one received.
constexpr size_t kMaxVuiGrowth = 64;

// Moves at most 32 bits, the size of the value it passes through. The optional output is set only
// once both the read and the write have succeeded.
bool CopyBits(BitReader* source, BitWriter* destination, size_t bits, uint32_t* value = nullptr) {
  uint32_t v = 0;
  if (!source->ReadBits(&v, bits) || !destination->WriteBits(v, bits)) return false;
  if (value) *value = v;
  return true;
}

bool CopyGolomb(BitReader* source, BitWriter* destination, uint32_t* value = nullptr) {
  uint32_t v = 0;
  if (!source->ReadExponentialGolomb(&v) || !destination->WriteExponentialGolomb(v)) return false;
  if (value) *value = v;
  return true;
}

}  // namespace

#define COPY_OR_FAIL(expr)                    \
  do {                                        \
    if (!(expr)) return CopyResult::kFailure; \
  } while (0)

SpsRewriteResult H264SpsVuiRewriter::RewriteSps(const uint8_t* body, size_t length,
                                                std::optional<H264SpsInfo>* sps_out,
                                                BufferT<uint8_t>* destination) {
  const std::vector<uint8_t> rbsp = h264::ParseRbsp(body, length);
  BitReader source(rbsp.data(), rbsp.size());
  const std::optional<H264SpsInfo> sps = H264SpsParser::ParseToVuiFlag(&source);
  if (!sps) return kSpsRewriteFailure;
  *sps_out = sps;
  if (sps->pic_order_cnt_type >= 2) return kSpsRewriteNotNeeded;

  // The SPS up to and including the byte that holds the VUI flag, with the
  // writer placed on that flag.
  size_t byte_offset = 0;
  size_t bit_offset = 0;
  source.GetPosition(&byte_offset, &bit_offset);
  // The reader is one bit past the flag. If it stands at byte 10, bit 0, the flag is bit 79, that
  // is byte 9, bit 7, so 10 bytes are copied and writing restarts at that last bit.
  const size_t flag_bit = byte_offset * 8 + bit_offset - 1;
  // The escaped length is never below the unescaped one, so the extra bytes are all there for
  // growth. A VUI created for 4 reference frames adds 9 flag bits and 31 restriction bits, or 5
  // bytes.
  std::vector<uint8_t> scratch(length + kMaxVuiGrowth, 0);
  const size_t copied = flag_bit / 8 + 1;
  std::copy(rbsp.begin(), rbsp.begin() + copied, scratch.begin());
  BitWriter writer(scratch.data(), scratch.size());
  writer.Seek(flag_bit / 8, flag_bit % 8);

  switch (CopyVui(*sps, &source, &writer)) {
    case CopyResult::kFailure:
      LOG_W("SPS VUI could not be copied");
      return kSpsRewriteFailure;
    case CopyResult::kAlreadySuitable:
      return kSpsRewriteAlreadySuitable;
    case CopyResult::kRewritten:
      break;
  }
  if (!CopyTail(&source, &writer)) {
    LOG_W("SPS tail could not be copied");
    return kSpsRewriteFailure;
  }

  writer.GetPosition(&byte_offset, &bit_offset);
  // The output is handed over in whole bytes: at byte 20, bit 3, five zero bits complete the byte
  // and 21 bytes are passed on.
  if (bit_offset > 0) {
    writer.WriteBits(0, 8 - bit_offset);
    ++byte_offset;
  }
  // The scratch bytes are unescaped, and shifted bits can form new 00 00 sequences, so escaping is
  // redone on the finished body.
  h264::WriteRbsp(scratch.data(), byte_offset, destination);
  return kSpsRewriteRewritten;
}

H264SpsVuiRewriter::CopyResult H264SpsVuiRewriter::CopyVui(const H264SpsInfo& sps, BitReader* source,
                                                           BitWriter* destination) {
  COPY_OR_FAIL(destination->WriteBits(1, 1));  // vui_parameters_present_flag
  if (!sps.vui_parameters_present_flag) {
    // aspect ratio, overscan, video signal, chroma location, timing, NAL HRD,
    // VCL HRD and pic_struct all absent.
    COPY_OR_FAIL(destination->WriteBits(0, 8));
    COPY_OR_FAIL(destination->WriteBits(1, 1));  // bitstream_restriction_flag
    COPY_OR_FAIL(AppendBitstreamRestriction(destination, sps.max_num_ref_frames));
    return CopyResult::kRewritten;
  }

  uint32_t flag = 0;
  COPY_OR_FAIL(CopyBits(source, destination, 1, &flag));  // aspect_ratio_info_present_flag
  if (flag) {
    uint32_t aspect_ratio_idc = 0;
    COPY_OR_FAIL(CopyBits(source, destination, 8, &aspect_ratio_idc));
    if (aspect_ratio_idc == 255) COPY_OR_FAIL(CopyBits(source, destination, 32));  // sar_width, sar_height
  }
  COPY_OR_FAIL(CopyBits(source, destination, 1, &flag));  // overscan_info_present_flag
  if (flag) COPY_OR_FAIL(CopyBits(source, destination, 1));
  COPY_OR_FAIL(CopyBits(source, destination, 1, &flag));  // video_signal_type_present_flag
  if (flag) {
    COPY_OR_FAIL(CopyBits(source, destination, 4));  // video_format, video_full_range_flag
    uint32_t colour = 0;
    COPY_OR_FAIL(CopyBits(source, destination, 1, &colour));
    if (colour) COPY_OR_FAIL(CopyBits(source, destination, 24));
  }
  COPY_OR_FAIL(CopyBits(source, destination, 1, &flag));  // chroma_loc_info_present_flag
  if (flag) {
    COPY_OR_FAIL(CopyGolomb(source, destination));
    COPY_OR_FAIL(CopyGolomb(source, destination));
  }
  COPY_OR_FAIL(CopyBits(source, destination, 1, &flag));  // timing_info_present_flag
  if (flag) {
    COPY_OR_FAIL(CopyBits(source, destination, 32));  // num_units_in_tick
    COPY_OR_FAIL(CopyBits(source, destination, 32));  // time_scale
    COPY_OR_FAIL(CopyBits(source, destination, 1));   // fixed_frame_rate_flag
  }
  uint32_t nal_hrd = 0;
  uint32_t vcl_hrd = 0;
  COPY_OR_FAIL(CopyBits(source, destination, 1, &nal_hrd));
  if (nal_hrd) COPY_OR_FAIL(CopyHrd(source, destination));
  COPY_OR_FAIL(CopyBits(source, destination, 1, &vcl_hrd));
  if (vcl_hrd) COPY_OR_FAIL(CopyHrd(source, destination));
  if (nal_hrd || vcl_hrd) COPY_OR_FAIL(CopyBits(source, destination, 1));  // low_delay_hrd_flag
  COPY_OR_FAIL(CopyBits(source, destination, 1));                          // pic_struct_present_flag

  uint32_t restriction = 0;
  COPY_OR_FAIL(source->ReadBits(&restriction, 1));
  // The flag is written as 1 whatever was read, since a restriction block follows in either case.
  COPY_OR_FAIL(destination->WriteBits(1, 1));
  if (!restriction) {
    COPY_OR_FAIL(AppendBitstreamRestriction(destination, sps.max_num_ref_frames));
    return CopyResult::kRewritten;
  }
  COPY_OR_FAIL(CopyBits(source, destination, 1));  // motion_vectors_over_pic_boundaries_flag
  COPY_OR_FAIL(CopyGolomb(source, destination));   // max_bytes_per_pic_denom
  COPY_OR_FAIL(CopyGolomb(source, destination));   // max_bits_per_mb_denom
  COPY_OR_FAIL(CopyGolomb(source, destination));   // log2_max_mv_length_horizontal
  COPY_OR_FAIL(CopyGolomb(source, destination));   // log2_max_mv_length_vertical
  uint32_t max_num_reorder_frames = 0;
  uint32_t max_dec_frame_buffering = 0;
  // These two are read without being copied, because their replacements may have another length.
  COPY_OR_FAIL(source->ReadExponentialGolomb(&max_num_reorder_frames));
  COPY_OR_FAIL(source->ReadExponentialGolomb(&max_dec_frame_buffering));
  // With 4 reference frames, received values 0 and 4 pass as they are, while 2 and 4 or 0 and 5
  // are replaced by 0 and 4.
  if (max_num_reorder_frames == 0 && max_dec_frame_buffering <= sps.max_num_ref_frames) {
    return CopyResult::kAlreadySuitable;
  }
  COPY_OR_FAIL(destination->WriteExponentialGolomb(0));
  COPY_OR_FAIL(destination->WriteExponentialGolomb(sps.max_num_ref_frames));
  return CopyResult::kRewritten;
}

bool H264SpsVuiRewriter::CopyHrd(BitReader* source, BitWriter* destination) {
  // The field holds the count less one, so 0 still means one entry; the 64-bit loop counter lets
  // the <= test end for any 32-bit value.
  uint32_t cpb_cnt_minus1 = 0;
  if (!CopyGolomb(source, destination, &cpb_cnt_minus1)) return false;
  if (!CopyBits(source, destination, 8)) return false;  // bit_rate_scale, cpb_size_scale
  // Each entry takes at least three bits, so the data bounds this loop.
  for (uint64_t i = 0; i <= cpb_cnt_minus1; ++i) {
    if (!CopyGolomb(source, destination) || !CopyGolomb(source, destination) ||
        !CopyBits(source, destination, 1)) {
      return false;
    }
  }
  // Four 5-bit delay and offset lengths.
  return CopyBits(source, destination, 20);
}

// Must directly follow a bitstream_restriction_flag of 1, with the fields in this order. The
// buffer size equals the reference frame count, so the references still fit while no frame is held
// back for reordering.
bool H264SpsVuiRewriter::AppendBitstreamRestriction(BitWriter* destination, uint32_t max_num_ref_frames) {
  return destination->WriteBits(1, 1) &&                           // motion_vectors_over_pic_boundaries_flag
         destination->WriteExponentialGolomb(2) &&                 // max_bytes_per_pic_denom
         destination->WriteExponentialGolomb(1) &&                 // max_bits_per_mb_denom
         destination->WriteExponentialGolomb(16) &&                // log2_max_mv_length_horizontal
         destination->WriteExponentialGolomb(16) &&                // log2_max_mv_length_vertical
         destination->WriteExponentialGolomb(0) &&                 // max_num_reorder_frames
         destination->WriteExponentialGolomb(max_num_ref_frames);  // max_dec_frame_buffering
}

bool H264SpsVuiRewriter::CopyTail(BitReader* source, BitWriter* destination) {
  // Taking the odd bits first leaves a multiple of 8: 77 bits go as 5, 32, 32 and 8. The stop bit
  // that closes the SPS is in this remainder, so it is carried over too.
  const size_t odd = source->RemainingBits() % 8;
  if (odd > 0 && !CopyBits(source, destination, odd)) return false;
  while (source->RemainingBits() > 0) {
    const size_t piece = source->RemainingBits() < 32 ? source->RemainingBits() : 32;
    if (!CopyBits(source, destination, piece)) return false;
  }
  return true;
}
