#pragma once
// Annex-B start codes (00 00 01 and 00 00 00 01) in front of NAL units.
#include <cstddef>
#include <cstdint>

// Size of the start code at `p` when a NAL header byte follows it within `available`
// bytes: 3, 4, or 0 for none.
inline size_t AnnexBStartCodeSize(const uint8_t* p, size_t available) {
  if (available >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1) return 3;
  if (available >= 5 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) return 4;
  return 0;
}

// Whether `accept`(NAL header byte) holds behind every 00 00 01 in the first n bytes (a
// four-byte start code ends in one); true when there is none.
template <typename Accept>
bool EveryAnnexBUnit(const uint8_t* data, size_t n, Accept accept) {
  for (size_t i = 0; i + 3 < n; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && !accept(data[i + 3])) return false;
  }
  return true;
}
