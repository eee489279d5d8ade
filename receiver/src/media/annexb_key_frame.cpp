#include "media/annexb_key_frame.h"

#include "media/annexb_units.h"

namespace ovix_receivers::media {

namespace {

constexpr int kAvcIdrSlice = 5;
constexpr int kHevcFirstIrap = 16;  // BLA_W_LP
constexpr int kHevcLastIrap = 21;   // CRA_NUT

}  // namespace

bool annexb_has_key_frame(const uint8_t* data, size_t size, bool hevc) {
  return find_annexb_unit(data, size, [hevc](const uint8_t* unit, size_t) {
    const uint8_t header = unit[0];
    if ((header & 0x80) != 0) return false;  // forbidden zero bit
    if (hevc) {
      const int type = (header >> 1) & 0x3F;
      return type >= kHevcFirstIrap && type <= kHevcLastIrap;
    }
    return (header & 0x1F) == kAvcIdrSlice;
  });
}

}  // namespace ovix_receivers::media
