/*
 * Reads bit fields and Exp-Golomb codes from a byte buffer, highest bit of each byte first.
 * PeekBits extracts the value and ConsumeBits moves the position, and the other reads build on
 * these two. A read that fails leaves the position where it was.
 */
#include "core/media/base/bit_reader.h"

namespace {

// The low `bits` bits of a byte.
uint8_t LowBits(uint8_t byte, size_t bits) { return static_cast<uint8_t>(byte & ((1u << bits) - 1)); }

// The top `bits` of a byte, shifted down.
uint8_t HighBits(uint8_t byte, size_t bits) { return static_cast<uint8_t>(byte >> (8 - bits)); }

}  // namespace

BitReader::BitReader(const uint8_t* bytes, size_t byte_count) : bytes_(bytes), byte_count_(byte_count) {}

void BitReader::GetPosition(size_t* byte_offset, size_t* bit_offset) const {
  *byte_offset = byte_offset_;
  *bit_offset = bit_offset_;
}

// Cannot go below zero, since a bit offset other than 0 occurs only before the end of the buffer.
size_t BitReader::RemainingBits() const { return (byte_count_ - byte_offset_) * 8 - bit_offset_; }

bool BitReader::PeekBits(uint32_t* val, size_t bit_count) {
  if (!val || bit_count > 32 || bit_count > RemainingBits()) return false;
  if (bit_count == 0) {
    *val = 0;
    return true;
  }
  const uint8_t* p = bytes_ + byte_offset_;
  const size_t first_bits = 8 - bit_offset_;
  uint64_t bits = LowBits(*p++, first_bits);
  if (bit_count < first_bits) {
    *val = static_cast<uint32_t>(bits >> (first_bits - bit_count));
    return true;
  }
  // With bit offset 5, a 13-bit read takes 3 bits from the first byte, 8 from the next and the top
  // 2 of the third.
  size_t left = bit_count - first_bits;
  while (left >= 8) {
    bits = (bits << 8) | *p++;
    left -= 8;
  }
  if (left > 0) bits = (bits << left) | HighBits(*p, left);
  *val = static_cast<uint32_t>(bits);
  return true;
}

bool BitReader::ReadBits(uint32_t* val, size_t bit_count) {
  return PeekBits(val, bit_count) && ConsumeBits(bit_count);
}

bool BitReader::ReadUInt8(uint8_t* val) {
  uint32_t v = 0;
  if (!val || !ReadBits(&v, 8)) return false;
  *val = static_cast<uint8_t>(v);
  return true;
}

bool BitReader::ReadUInt16(uint16_t* val) {
  uint32_t v = 0;
  if (!val || !ReadBits(&v, 16)) return false;
  *val = static_cast<uint16_t>(v);
  return true;
}

bool BitReader::ReadUInt32(uint32_t* val) { return ReadBits(val, 32); }

// The bits 00101 have two leading zeros, so three bits are read as the code: 101 is 5, and the
// value is 4.
bool BitReader::ReadExponentialGolomb(uint32_t* val) {
  if (!val) return false;
  const size_t start_byte = byte_offset_;
  const size_t start_bit = bit_offset_;
  size_t zeros = 0;
  uint32_t bit = 0;
  // 32 zeros already make the code too long, so stop counting there.
  while (zeros < 32 && PeekBits(&bit, 1) && bit == 0) {
    ConsumeBits(1);
    ++zeros;
  }
  const size_t code_length = zeros + 1;
  uint32_t code = 0;
  // Up to 31 zeros fit a 32-bit code. Data that ends inside the code fails here too, and the zeros
  // already consumed are given back.
  if (code_length > 32 || !ReadBits(&code, code_length)) {
    Seek(start_byte, start_bit);
    return false;
  }
  *val = code - 1;
  return true;
}

bool BitReader::ReadSignedExponentialGolomb(int32_t* val) {
  uint32_t k = 0;
  if (!val || !ReadExponentialGolomb(&k)) return false;
  // Odd codes are positive and even ones negative or zero: 0, 1, 2, 3, 4 give 0, 1, -1, 2, -2.
  if (k & 1) {
    *val = static_cast<int32_t>((static_cast<uint64_t>(k) + 1) / 2);
  } else {
    *val = -static_cast<int32_t>(k / 2);
  }
  return true;
}

bool BitReader::ConsumeBits(size_t bit_count) {
  if (bit_count > RemainingBits()) return false;
  // From bit 6, consuming 5 bits makes 11: one byte on, at bit 3.
  byte_offset_ += (bit_offset_ + bit_count) / 8;
  bit_offset_ = (bit_offset_ + bit_count) % 8;
  return true;
}

bool BitReader::ConsumeBytes(size_t byte_count) {
  // Dividing here keeps a huge byte count from overflowing in the multiplication below.
  if (byte_count > RemainingBits() / 8) return false;
  return ConsumeBits(byte_count * 8);
}

bool BitReader::Seek(size_t byte_offset, size_t bit_offset) {
  // The end of the buffer is a valid position only with bit offset 0, which RemainingBits depends
  // on.
  if (byte_offset > byte_count_ || bit_offset > 7 || (byte_offset == byte_count_ && bit_offset > 0)) {
    return false;
  }
  byte_offset_ = byte_offset;
  bit_offset_ = bit_offset;
  return true;
}
