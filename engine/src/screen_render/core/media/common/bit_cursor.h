#pragma once
#include <cstddef>
#include <cstdint>

// Reads a byte string bit by bit, most significant bit first. Bits past the end read as 0,
// so a truncated header can never read outside its buffer.
class BitCursor {
 public:
  BitCursor(const uint8_t* data, size_t size) : data_(data), end_(data + size) {}

  uint32_t readBit();
  // n <= 32.
  uint32_t readBits(uint32_t n);
  // The next n <= 8 bits without advancing; they may span two bytes.
  uint32_t peek(uint32_t n) const;
  void skip(uint64_t n);
  // One unsigned Exp-Golomb code (ITU-T H.264 clause 9.1), up to 31 leading zero bits;
  // 0xFFFFFFFF for a longer run of zeros (also what the end of the data gives).
  uint32_t readUe();

  uint64_t consumed() const { return total_; }
  bool exhausted() const { return data_ >= end_; }

 private:
  uint32_t bitAt(const uint8_t* byte, uint32_t offset) const;

  const uint8_t* data_;
  const uint8_t* end_;
  uint8_t bitOffset_ = 0;
  uint64_t total_ = 0;
};
