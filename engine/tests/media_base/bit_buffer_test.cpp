/*
 * Runs the bit reader and writer over small byte arrays, taking the highest bit of each byte
 * first. Expected values are worked out by hand, and some codes are written and then read back to
 * show that both sides agree. A call that fails must leave the position, and for writes the bytes,
 * as they were, so many checks look at RemainingBits after a refusal.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/media/base/bit_reader.h"
#include "core/media/base/bit_writer.h"

namespace {

struct Position {
  size_t byte, bit;
};

// Gathers the two outputs of GetPosition so that a test can check either one in a single
// expression.
Position PositionOf(const BitReader& r) {
  Position p{};
  r.GetPosition(&p.byte, &p.bit);
  return p;
}

// A code is n zeros, then n + 1 bits that hold the value plus one. "00101" has two zeros and then
// 101 = 5, so the value is 4. The signed form maps odd values to positive numbers and even ones to
// negative: 3 gives 2, and 4 gives -2.
TEST(BitReaderTest, ExponentialGolombCodes) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
    uint32_t value;
    int32_t signed_value;
    // 2n + 1 for a code with n leading zeros, so 31 zeros take 63 bits. It is 0 for failures,
    // which consume nothing.
    size_t bits_consumed;
  } cases[] = {
      {"1", {0x80}, true, 0, 0, 1},
      {"00100", {0x20}, true, 3, 2, 5},
      {"00101", {0x28}, true, 4, -2, 5},
      {"010", {0x40}, true, 1, 1, 3},
      {"011", {0x60}, true, 2, -1, 3},
      {"31 zeros then 1 and 31 ones",
       {0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFE},
       true,
       0xFFFFFFFE,
       INT32_MIN + 1,
       63},
      {"32 zeros then 1", {0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00}, false, 0, 0, 0},
      {"all zeros", {0x00, 0x00}, false, 0, 0, 0},
      {"code cut by the end", {0x00, 0x03}, false, 0, 0, 0},
      {"empty", {}, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BitReader r(c.bytes.data(), c.bytes.size());
    // Consuming zero bits succeeds even on the empty buffer.
    ASSERT_TRUE(r.ConsumeBits(0));
    // No case expects 99, so a read that reports success without storing a value is noticed.
    uint32_t v = 99;
    EXPECT_EQ(r.ReadExponentialGolomb(&v), c.ok);
    const size_t total = c.bytes.size() * 8;
    EXPECT_EQ(r.RemainingBits(), total - c.bits_consumed);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    } else {
      // The failed read left the position where the call began.
      EXPECT_EQ(PositionOf(r).byte, 0u);
      EXPECT_EQ(PositionOf(r).bit, 0u);
    }

    // A fresh reader, because the first one has already moved past the code.
    BitReader s(c.bytes.data(), c.bytes.size());
    int32_t sv = 99;
    EXPECT_EQ(s.ReadSignedExponentialGolomb(&sv), c.ok);
    if (c.ok) {
      EXPECT_EQ(sv, c.signed_value);
    }
  }
}

TEST(BitReaderTest, FailedGolombInTheMiddleKeepsThePosition) {
  const uint8_t bytes[] = {0xA0, 0x00, 0x00, 0x00, 0x00};  // "1", "01", then 35 zeros
  BitReader r(bytes, sizeof(bytes));
  uint32_t v = 0;
  // The failing read starts at bit 3, so going back to the start of the buffer instead of the
  // start of the call would show.
  ASSERT_TRUE(r.ReadBits(&v, 3));
  EXPECT_FALSE(r.ReadExponentialGolomb(&v));
  EXPECT_EQ(PositionOf(r).byte, 0u);
  EXPECT_EQ(PositionOf(r).bit, 3u);
}

TEST(BitReaderTest, ReadsAcrossBytes) {
  const uint8_t bytes[] = {0x03, 0xA5, 0xFF, 0x00, 0x12};
  BitReader r(bytes, sizeof(bytes));
  ASSERT_TRUE(r.ConsumeBits(6));
  uint32_t v = 0;
  ASSERT_TRUE(r.ReadBits(&v, 5));  // last 2 bits of 0x03, top 3 of 0xA5
  EXPECT_EQ(v, 0x1Du);             // 11 101
  ASSERT_TRUE(r.PeekBits(&v, 0));
  EXPECT_EQ(v, 0u);
  ASSERT_TRUE(r.ReadBits(&v, 21));  // 00101 11111111 00000000
  EXPECT_EQ(v, 0x05FF00u);
  // 40 - 6 - 5 - 21 leaves 8 bits. The refused read of 9 takes none of them, so ReadUInt8 still
  // gets the whole last byte.
  EXPECT_FALSE(r.ReadBits(&v, 9));
  EXPECT_FALSE(r.PeekBits(&v, 33));
  EXPECT_FALSE(r.PeekBits(nullptr, 1));
  uint8_t b = 0;
  ASSERT_TRUE(r.ReadUInt8(&b));
  EXPECT_EQ(b, 0x12);
  EXPECT_EQ(r.RemainingBits(), 0u);
  EXPECT_FALSE(r.ConsumeBits(1));

  BitReader whole(bytes, sizeof(bytes));
  uint32_t w = 0;
  ASSERT_TRUE(whole.ReadUInt32(&w));
  EXPECT_EQ(w, 0x03A5FF00u);
  uint16_t h = 0;
  EXPECT_FALSE(whole.ReadUInt16(&h));
}

// The end of the buffer, byte 3 bit 0, is a valid position, but one bit further is not. The bit
// index runs from 0 to 7, and from byte 2 bit 7 a single bit remains.
TEST(BitReaderTest, SeekBounds) {
  const uint8_t bytes[] = {0, 0, 0};
  BitReader r(bytes, sizeof(bytes));
  EXPECT_TRUE(r.Seek(3, 0));
  EXPECT_FALSE(r.Seek(3, 1));
  EXPECT_FALSE(r.Seek(4, 0));
  EXPECT_FALSE(r.Seek(1, 8));
  EXPECT_TRUE(r.Seek(2, 7));
  EXPECT_EQ(r.RemainingBits(), 1u);
  EXPECT_FALSE(r.ConsumeBytes(1));
}

TEST(BitWriterTest, GolombCodesAndBounds) {
  uint8_t bytes[8] = {};
  BitWriter w(bytes, sizeof(bytes));
  ASSERT_TRUE(w.WriteExponentialGolomb(0));
  EXPECT_EQ(w.RemainingBits(), 63u);
  EXPECT_EQ(bytes[0], 0x80);
  // 0xFFFFFFFE needs 63 bits; the writer has exactly 63 left.
  ASSERT_TRUE(w.WriteExponentialGolomb(0xFFFFFFFEu));
  EXPECT_EQ(w.RemainingBits(), 0u);
  BitReader r(bytes, sizeof(bytes));
  uint32_t v = 0;
  ASSERT_TRUE(r.ReadExponentialGolomb(&v));
  EXPECT_EQ(v, 0u);
  ASSERT_TRUE(r.ReadExponentialGolomb(&v));
  EXPECT_EQ(v, 0xFFFFFFFEu);

  uint8_t other[8] = {};
  BitWriter w2(other, sizeof(other));
  // The value plus one must fit 32 bits, and 0xFFFFFFFF + 1 does not. INT32_MIN would map to 2 *
  // 2^31 = 2^32, which is too large as well.
  EXPECT_FALSE(w2.WriteExponentialGolomb(0xFFFFFFFFu));
  EXPECT_EQ(w2.RemainingBits(), 64u);
  EXPECT_FALSE(w2.WriteSignedExponentialGolomb(INT32_MIN));
  EXPECT_EQ(w2.RemainingBits(), 64u);
}

TEST(BitWriterTest, FailedWriteChangesNothing) {
  uint8_t bytes[2] = {0xAA, 0x55};
  BitWriter w(bytes, sizeof(bytes));
  // Leaves 6 of the 16 bits, so 7 are too many. Counts of 0 and 65 lie outside the accepted 1 to
  // 64.
  ASSERT_TRUE(w.ConsumeBits(10));
  EXPECT_FALSE(w.WriteBits(0, 7));
  EXPECT_FALSE(w.WriteBits(1, 0));
  EXPECT_FALSE(w.WriteBits(1, 65));
  EXPECT_EQ(bytes[0], 0xAA);
  EXPECT_EQ(bytes[1], 0x55);
  EXPECT_EQ(w.RemainingBits(), 6u);
}

TEST(BitWriterTest, WritesKeepNeighbouringBits) {
  // All ones, so that cleared bits stand out and a write that touches its neighbours is seen.
  uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  BitWriter w(bytes, sizeof(bytes));
  ASSERT_TRUE(w.ConsumeBits(3));
  ASSERT_TRUE(w.WriteBits(0, 7));  // bits 3..9 cleared
  EXPECT_EQ(bytes[0], 0xE0);
  EXPECT_EQ(bytes[1], 0x3F);
  // The 18 bits are 10 repeated nine times: six finish byte 1 after its two zeros (0x2A), eight
  // fill byte 2, and four go on top of byte 3, whose low four ones stay.
  ASSERT_TRUE(w.WriteBits(0x2AAAA, 18));  // bits 10..27
  EXPECT_EQ(bytes[1], 0x2A);
  EXPECT_EQ(bytes[2], 0xAA);
  EXPECT_EQ(bytes[3], 0xAF);
  ASSERT_TRUE(w.WriteBits(0, 4));
  EXPECT_EQ(bytes[3], 0xA0);
}

TEST(BitWriterTest, SignedCodesRoundTrip) {
  // INT32_MIN + 1 is the smallest number that has a code.
  const int32_t values[] = {0, 1, -1, 2, -2, 1000, -1000, INT32_MAX, INT32_MIN + 1};
  uint8_t bytes[64] = {};
  BitWriter w(bytes, sizeof(bytes));
  for (int32_t v : values) ASSERT_TRUE(w.WriteSignedExponentialGolomb(v)) << v;
  BitReader r(bytes, sizeof(bytes));
  for (int32_t v : values) {
    int32_t got = 0;
    ASSERT_TRUE(r.ReadSignedExponentialGolomb(&got));
    EXPECT_EQ(got, v);
  }
}

TEST(BitWriterTest, SixtyFourBitWrite) {
  uint8_t bytes[9] = {};
  BitWriter w(bytes, sizeof(bytes));
  // Starting at bit 4 spreads the 64 bits over nine bytes, so each byte from the second on joins
  // the low half of one input byte to the high half of the next.
  ASSERT_TRUE(w.ConsumeBits(4));
  ASSERT_TRUE(w.WriteBits(0x0123456789ABCDEFull, 64));
  const uint8_t expected[9] = {0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(bytes[i], expected[i]) << i;
}

}  // namespace
