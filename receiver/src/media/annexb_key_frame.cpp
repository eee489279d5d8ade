#include "media/annexb_key_frame.h"

namespace ovix_receivers::media {

namespace {

constexpr int kAvcIdrSlice = 5;
constexpr int kHevcFirstIrap = 16;  // BLA_W_LP
constexpr int kHevcLastIrap = 21;   // CRA_NUT

}  // namespace

bool annexb_has_key_frame(const uint8_t* data, size_t size, bool hevc) {
  if (data == nullptr) return false;
  for (size_t i = 0; i + 3 < size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const uint8_t header = data[i + 3];
    if ((header & 0x80) == 0) {  // forbidden zero bit
      if (hevc) {
        const int type = (header >> 1) & 0x3F;
        if (type >= kHevcFirstIrap && type <= kHevcLastIrap) return true;
      } else if ((header & 0x1F) == kAvcIdrSlice) {
        return true;
      }
    }
    i += 2;
  }
  return false;
}

}  // namespace ovix_receivers::media
