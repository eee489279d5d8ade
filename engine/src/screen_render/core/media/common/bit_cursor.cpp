/*
 * Walks a byte string with a byte pointer and a bit offset, which readBit, readBits and readUe
 * advance through skip, while peek works on copies.
 */
#include "core/media/common/bit_cursor.h"

uint32_t BitCursor::bitAt(const uint8_t* byte, uint32_t offset) const {
  if (byte >= end_) return 0;
  return (*byte >> (7 - offset)) & 1u;
}

uint32_t BitCursor::readBit() {
  const uint32_t bit = bitAt(data_, bitOffset_);
  skip(1);
  return bit;
}

uint32_t BitCursor::readBits(uint32_t n) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < n && i < 32; ++i) value = (value << 1) | readBit();
  return value;
}

uint32_t BitCursor::peek(uint32_t n) const {
  uint32_t value = 0;
  const uint8_t* byte = data_;
  uint32_t offset = bitOffset_;
  for (uint32_t i = 0; i < n && i < 8; ++i) {
    value = (value << 1) | bitAt(byte, offset);
    if (++offset == 8) {
      offset = 0;
      ++byte;
    }
  }
  return value;
}

void BitCursor::skip(uint64_t n) {
  total_ += n;
  const uint64_t bits = bitOffset_ + n;
  const uint64_t bytes = bits / 8;
  const auto left = static_cast<uint64_t>(end_ - data_);
  // Comparing with the bytes left before adding keeps the pointer from passing end_; total_ still
  // counts the full skip.
  data_ = bytes >= left ? end_ : data_ + bytes;
  bitOffset_ = static_cast<uint8_t>(bits % 8);
}

uint32_t BitCursor::readUe() {
  uint32_t zeros = 0;
  while (readBit() == 0) {
    if (++zeros > 31 || exhausted()) return 0xFFFFFFFFu;
  }
  if (zeros == 0) return 0;
  // The bits 00101 have two leading zeros, so this gives 3 + 1 = 4.
  return ((1u << zeros) - 1u) + readBits(zeros);
}
