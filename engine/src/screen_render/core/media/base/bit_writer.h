#pragma once
// Writes packed bit fields in place over a fixed span; shares its position
// with the reading operations it inherits. A failed write changes nothing.
#include <cstddef>
#include <cstdint>

#include "core/media/base/bit_reader.h"

class BitWriter : public BitReader {
 public:
  BitWriter(uint8_t* bytes, size_t byte_count);

  // The low bit_count (1..64) bits of val, most significant first.
  bool WriteBits(uint64_t val, size_t bit_count);
  bool WriteUInt8(uint8_t val);
  bool WriteUInt16(uint16_t val);
  bool WriteUInt32(uint32_t val);
  // 0xFFFFFFFF has no 32-bit code and fails.
  bool WriteExponentialGolomb(uint32_t val);
  bool WriteSignedExponentialGolomb(int32_t val);

 private:
  uint8_t* const writable_bytes_;
};
