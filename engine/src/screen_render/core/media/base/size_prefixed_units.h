#pragma once
// The walk over NAL units each led by a 16-bit big-endian size, as STAP-A (H.264) and
// AP (H.265) packets carry them.
#include <cstddef>
#include <cstdint>

#include "core/media/base/byte_io.h"

constexpr size_t kUnitSizeFieldSize = 2;

// From `*pos`: the next unit's offset and size, with `*pos` moved past it. False, with
// `*pos` unchanged, when the size field or the unit it announces runs past `length`.
inline bool NextSizePrefixedUnit(const uint8_t* data, size_t length, size_t* pos, size_t* unit,
                                 size_t* size) {
  if (*pos > length || length - *pos < kUnitSizeFieldSize) return false;
  const size_t n = ReadBigEndian16(data + *pos);
  if (n > length - *pos - kUnitSizeFieldSize) return false;
  *unit = *pos + kUnitSizeFieldSize;
  *size = n;
  *pos = *unit + n;
  return true;
}

// Whether the units from `pos` on fill `length` exactly; `visit`(offset, size) sees each.
template <typename Visit>
bool WalkSizePrefixedUnits(const uint8_t* data, size_t length, size_t pos, Visit visit) {
  size_t unit = 0;
  size_t size = 0;
  while (pos < length) {
    if (!NextSizePrefixedUnit(data, length, &pos, &unit, &size)) return false;
    visit(unit, size);
  }
  return true;
}
