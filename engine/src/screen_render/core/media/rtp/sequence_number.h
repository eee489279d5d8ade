#pragma once
// 16-bit RTP sequence-number order across the wrap.
#include <cstdint>

// True when a comes after b. Exactly half a cycle apart, the larger value is
// the newer, so the order stays antisymmetric.
inline bool IsNewerSequenceNumber(uint16_t a, uint16_t b) {
  const uint16_t d = static_cast<uint16_t>(a - b);
  if (d == 0x8000) return a > b;
  return a != b && d < 0x8000;
}
