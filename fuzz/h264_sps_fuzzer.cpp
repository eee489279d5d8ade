// An H.264 SPS body (and the same bytes as PPS and slice header): parse, VUI
// rewrite, and a rewritten SPS must parse again to the same picture.
#include <optional>

#include "core/media/base/buffer_t.h"
#include "core/media/rtp/h264_pps_parser.h"
#include "core/media/rtp/h264_sps_parser.h"
#include "core/media/rtp/h264_sps_vui_rewriter.h"
#include "engine_log_silencer.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SilenceEngineLog();
  uint32_t pps_id = 0;
  uint32_t sps_id = 0;
  (void)H264PpsParser::ReadIds(data, size, &pps_id, &sps_id);
  (void)H264PpsParser::ReadIdFromSlice(data, size);

  const std::optional<H264SpsInfo> parsed = H264SpsParser::Parse(data, size);
  BufferT<uint8_t> out(0, 0);
  std::optional<H264SpsInfo> sps;
  const SpsRewriteResult result = H264SpsVuiRewriter::RewriteSps(data, size, &sps, &out);
  FUZZ_CHECK(sps.has_value() == parsed.has_value());
  if (result != kSpsRewriteRewritten) {
    FUZZ_CHECK(out.size() == 0);
    return 0;
  }
  const std::optional<H264SpsInfo> again = H264SpsParser::Parse(out.data(), out.size());
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->width == sps->width && again->height == sps->height);
  FUZZ_CHECK(again->vui_parameters_present_flag == 1);
  // A rewritten SPS needs no second rewrite.
  BufferT<uint8_t> second(0, 0);
  std::optional<H264SpsInfo> sps2;
  FUZZ_CHECK(H264SpsVuiRewriter::RewriteSps(out.data(), out.size(), &sps2, &second) ==
             kSpsRewriteAlreadySuitable);
  return 0;
}
