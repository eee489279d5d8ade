#pragma once
// Reads packed bit fields, most significant bit first, over bytes it does
// not own. A failed operation leaves the position where it was.
#include <cstddef>
#include <cstdint>

class BitReader {
 public:
  BitReader(const uint8_t* bytes, size_t byte_count);

  void GetPosition(size_t* byte_offset, size_t* bit_offset) const;
  size_t RemainingBits() const;

  bool PeekBits(uint32_t* val, size_t bit_count);
  bool ReadBits(uint32_t* val, size_t bit_count);
  bool ReadUInt8(uint8_t* val);
  bool ReadUInt16(uint16_t* val);
  bool ReadUInt32(uint32_t* val);
  // At most 31 leading zeros are accepted.
  bool ReadExponentialGolomb(uint32_t* val);
  bool ReadSignedExponentialGolomb(int32_t* val);

  bool ConsumeBits(size_t bit_count);
  bool ConsumeBytes(size_t byte_count);
  bool Seek(size_t byte_offset, size_t bit_offset);

 protected:
  const uint8_t* const bytes_;
  const size_t byte_count_;
  size_t byte_offset_ = 0;
  size_t bit_offset_ = 0;  // 0..7 from the most significant bit
};
