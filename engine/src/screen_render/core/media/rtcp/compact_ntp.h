#pragma once
// The middle 32 bits of a 64-bit NTP time (16.16 seconds), as RTCP reports carry it.
#include <cstdint>

namespace rtcp {

inline uint32_t CompactNtp(uint32_t seconds, uint32_t fraction) {
  return ((seconds & 0xFFFF) << 16) + (fraction >> 16);
}

inline uint32_t CompactNtp(uint64_t ntp) {
  return CompactNtp(static_cast<uint32_t>(ntp >> 32), static_cast<uint32_t>(ntp));
}

}  // namespace rtcp
