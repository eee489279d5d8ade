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

// The unwrapped value of a wrapping counter nearest `reference`, an earlier unwrapped value of
// the same counter; exactly half a cycle apart, the larger value is the newer (as above).
template <typename T>
int64_t NearestUnwrapped(T value, int64_t reference) {
  constexpr int64_t kCycle = int64_t{1} << (8 * sizeof(T));
  const T last = static_cast<T>(reference);
  int64_t delta = static_cast<T>(value - last);
  if (delta > kCycle / 2 || (delta == kCycle / 2 && value < last)) delta -= kCycle;
  return reference + delta;
}

inline uint16_t NewerSequenceNumber(uint16_t a, uint16_t b) { return IsNewerSequenceNumber(a, b) ? a : b; }
