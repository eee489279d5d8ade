#pragma once
// The walk over the NAL units of an Annex-B access unit, shared by whoever looks into one.
#include <cstddef>
#include <cstdint>

namespace ovix_receivers::media {

// Calls visit(unit, rest) for each NAL unit behind a start code (00 00 01, which also ends a
// four-byte one): unit points at its first header byte, rest counts the bytes from there to
// the end (at least 1). Stops at the first visit that returns true, and returns whether one did.
template <class Visit>
bool find_annexb_unit(const uint8_t* data, size_t size, Visit&& visit) {
  if (data == nullptr) return false;
  for (size_t i = 0; i + 3 < size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    if (visit(data + i + 3, size - i - 3)) return true;
    i += 2;
  }
  return false;
}

// The bytes of the NAL unit that starts at `data`: it ends at the next start code (00 00 00,
// 00 00 01 or 00 00 02, which no unit holds) or at the end of the buffer.
inline size_t annexb_unit_size(const uint8_t* data, size_t size) {
  if (data == nullptr) return 0;
  for (size_t i = 0; i + 2 < size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] <= 2) return i;
  }
  return size;
}

}  // namespace ovix_receivers::media
