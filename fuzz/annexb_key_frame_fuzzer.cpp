// The receiver's look at every pushed video access unit while it waits for a key frame.
#include "fuzz_check.h"
#include "media/annexb_key_frame.h"

using ovix_receivers::media::annexb_has_key_frame;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool avc = annexb_has_key_frame(data, size, false);
  const bool hevc = annexb_has_key_frame(data, size, true);
  // A key frame needs a start code and a NAL header byte.
  if (size < 4) FUZZ_CHECK(!avc && !hevc);
  return 0;
}
