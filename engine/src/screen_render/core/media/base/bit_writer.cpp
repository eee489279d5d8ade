/*
 * Packs integers into a byte span at bit granularity, overwriting in place. The other writers
 * reduce their value to a bit count and go through WriteBits, which checks the room, merges the
 * partial end bytes and then advances the inherited position. Nothing is stored before that check
 * passes.
 */
#include "core/media/base/bit_writer.h"

namespace {

// Writes the top `count` bits of `source` (right-aligned in the low bits) at
// bit `offset` of `target`, keeping the other bits of target.
uint8_t WritePartialByte(uint8_t source, size_t count, uint8_t target, size_t offset) {
  // Needs count + offset <= 8. Count 3 at offset 2 gives 0xE0 >> 2 = 0x38, and source 101 lands
  // there as 0x28.
  const uint8_t mask = static_cast<uint8_t>((0xFF << (8 - count)) & 0xFF) >> offset;
  return static_cast<uint8_t>((target & ~mask) | ((source << (8 - count - offset)) & mask));
}

size_t SignificantBits(uint64_t v) {
  size_t n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

}  // namespace

BitWriter::BitWriter(uint8_t* bytes, size_t byte_count)
    : BitReader(bytes, byte_count), writable_bytes_(bytes) {}

bool BitWriter::WriteBits(uint64_t val, size_t bit_count) {
  // Zero must be refused here because the shift below would then be by 64, which is undefined.
  if (bit_count == 0 || bit_count > 64 || bit_count > RemainingBits()) return false;
  // Put the first bit to write at the top.
  val <<= (64 - bit_count);
  uint8_t* p = writable_bytes_ + byte_offset_;
  size_t left = bit_count;

  // Fills only up to the next byte boundary, so the loop below can store whole bytes.
  const size_t first = (8 - bit_offset_) < left ? (8 - bit_offset_) : left;
  *p = WritePartialByte(static_cast<uint8_t>(val >> (64 - first)), first, *p, bit_offset_);
  left -= first;
  val <<= first;
  if (left > 0) ++p;
  while (left >= 8) {
    *p++ = static_cast<uint8_t>(val >> 56);
    val <<= 8;
    left -= 8;
  }
  if (left > 0) *p = WritePartialByte(static_cast<uint8_t>(val >> (64 - left)), left, *p, 0);
  return ConsumeBits(bit_count);
}

bool BitWriter::WriteUInt8(uint8_t val) { return WriteBits(val, 8); }

bool BitWriter::WriteUInt16(uint16_t val) { return WriteBits(val, 16); }

bool BitWriter::WriteUInt32(uint32_t val) { return WriteBits(val, 32); }

bool BitWriter::WriteExponentialGolomb(uint32_t val) {
  if (val == 0xFFFFFFFFu) return false;
  const uint64_t w = static_cast<uint64_t>(val) + 1;
  // The leading zeros come from the width: 3 gives w = 4, three significant bits, written in five
  // as 00100.
  return WriteBits(w, SignificantBits(w) * 2 - 1);
}

bool BitWriter::WriteSignedExponentialGolomb(int32_t val) {
  if (val == 0) return WriteExponentialGolomb(0);
  // Positives take odd codes and negatives even ones: 1, -1, 2, -2 become 1, 2, 3, 4.
  if (val > 0) return WriteExponentialGolomb(static_cast<uint32_t>(val) * 2 - 1);
  if (val == INT32_MIN) return false;
  return WriteExponentialGolomb(static_cast<uint32_t>(-val) * 2);
}
