// An H.265 SPS from sps_video_parameter_set_id on.
#include "core/media/rtp/h265_sps_parser.h"
#include "engine_log_silencer.h"
#include "fuzz_check.h"

// Parses the input as one SPS and requires a refused parse to leave both width and height at zero.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SilenceEngineLog();
  H265SpsParser parser(data, size);
  if (!parser.Parse()) {
    FUZZ_CHECK(parser.width() == 0 && parser.height() == 0);
  }
  return 0;
}
