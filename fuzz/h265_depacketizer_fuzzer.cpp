// One H.265 RTP payload.
#include "depacketizer_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzDepacketizer(kRtpVideoH265, data, size);
}
