// One H.264 RTP payload.
#include "depacketizer_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzDepacketizer(kRtpVideoH264, data, size);
}
