#pragma once
// Orders of RTP timestamps and sequence numbers across their wraps.
#include <cstdint>

#include "core/media/rtp/sequence_number.h"

// True when a comes after b; exactly half a cycle apart, the larger value is the newer.
inline bool IsNewerTimestamp(uint32_t a, uint32_t b) {
  const uint32_t d = a - b;
  if (d == 0x80000000u) return a > b;
  return a != b && d < 0x80000000u;
}

inline uint16_t NewerSequenceNumber(uint16_t a, uint16_t b) { return IsNewerSequenceNumber(a, b) ? a : b; }
