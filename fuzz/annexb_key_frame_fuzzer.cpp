// The receiver's look at every pushed video access unit while it waits for a key frame,
// SEI messages included.
#include <vector>

#include "fuzz_check.h"
#include "media/annexb_key_frame.h"

using ovix_receivers::media::annexb_has_key_frame;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool avc = annexb_has_key_frame(data, size, false);
  const bool hevc = annexb_has_key_frame(data, size, true);
  // A key frame needs a start code and a NAL header byte.
  if (size < 4) FUZZ_CHECK(!avc && !hevc);

  // The same bytes as the payload of an H.264 SEI unit, so that every input walks the
  // SEI messages. An exact-size copy: a read past the unit's end is caught.
  std::vector<uint8_t> sei(size + 4);
  sei[2] = 1;
  sei[3] = 0x06;
  for (size_t i = 0; i < size; ++i) sei[4 + i] = data[i];
  annexb_has_key_frame(sei.data(), sei.size(), false);
  return 0;
}
