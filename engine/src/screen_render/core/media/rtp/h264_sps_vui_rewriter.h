#pragma once
// Rewrites the VUI of an H.264 SPS so the stream declares no frame
// reordering and lets the decoder output each frame at once.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/media/base/bit_reader.h"
#include "core/media/base/bit_writer.h"
#include "core/media/base/buffer_t.h"
#include "core/media/rtp/h264_sps_parser.h"

enum SpsRewriteResult {
  kSpsRewriteFailure = 0,
  kSpsRewriteNotNeeded = 1,  // pic_order_cnt_type >= 2 never reorders
  kSpsRewriteAlreadySuitable = 2,
  kSpsRewriteRewritten = 3,
};

class H264SpsVuiRewriter {
 public:
  // body: the escaped SPS after its NAL header byte. On kSpsRewriteRewritten
  // the escaped new body is appended to destination; otherwise nothing is.
  static SpsRewriteResult RewriteSps(const uint8_t* body, size_t length, std::optional<H264SpsInfo>* sps,
                                     BufferT<uint8_t>* destination);

 private:
  enum class CopyResult { kFailure, kAlreadySuitable, kRewritten };
  static CopyResult CopyVui(const H264SpsInfo& sps, BitReader* source, BitWriter* destination);
  static bool CopyHrd(BitReader* source, BitWriter* destination);
  static bool AppendBitstreamRestriction(BitWriter* destination, uint32_t max_num_ref_frames);
  static bool CopyTail(BitReader* source, BitWriter* destination);
};
