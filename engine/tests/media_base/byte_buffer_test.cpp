/*
 * Checks how the byte writer lays out integers, varints and blocks, and how the reader takes them
 * back in the same order. Reads that do not fit must fail and leave the remaining length alone.
 * The growth tests pin the exact capacities of the writer and of BufferT, so a change to the
 * growth rule shows up here.
 */
#include "core/media/base/byte_buffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/media/base/buffer_t.h"

namespace {

// Copies only the bytes written so far, not the whole capacity.
std::vector<uint8_t> Bytes(const ByteBufferWriter& w) { return {w.Data(), w.Data() + w.Length()}; }

TEST(ByteBufferWriterTest, ByteOrders) {
  ByteBufferWriter net;
  // Only the low three bytes of the 32-bit argument are written.
  net.WriteU24(0x00112233);
  net.WriteU16(0xA1B2);
  net.WriteU32(0x01020304);
  net.WriteU64(0x0102030405060708ull);
  EXPECT_EQ(Bytes(net),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0xA1, 0xB2, 1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8}));

  ByteBufferWriter host(ORDER_HOST);
  // The bytes expected below are lowest first, so this part holds on a little-endian host.
  host.WriteU24(0x00112233);
  host.WriteU16(0xA1B2);
  EXPECT_EQ(Bytes(host), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0xB2, 0xA1}));

  ByteBufferReader reader(net);
  uint32_t u24 = 0, u32 = 0;
  uint16_t u16 = 0;
  uint64_t u64 = 0;
  ASSERT_TRUE(reader.ReadU24(&u24));
  ASSERT_TRUE(reader.ReadU16(&u16));
  ASSERT_TRUE(reader.ReadU32(&u32));
  ASSERT_TRUE(reader.ReadU64(&u64));
  EXPECT_EQ(u24, 0x112233u);
  EXPECT_EQ(u16, 0xA1B2);
  EXPECT_EQ(u32, 0x01020304u);
  EXPECT_EQ(u64, 0x0102030405060708ull);
  // The reads above took all 3 + 2 + 4 + 8 = 17 bytes, so not even one byte is left.
  uint8_t u8 = 0;
  EXPECT_FALSE(reader.ReadU8(&u8));
}

TEST(ByteBufferWriterTest, Varint) {
  ByteBufferWriter w;
  // Seven bits go in each byte, lowest first, with the top bit set while more follow. 300 = 2 *
  // 128 + 44, so the bytes are 44 + 0x80 = 0xAC and then 2. UINT64_MAX needs ten bytes: nine hold
  // 63 bits and the tenth holds the last one.
  w.WriteVarint(300);
  w.WriteVarint(0);
  w.WriteVarint(UINT64_MAX);
  const std::vector<uint8_t> bytes = Bytes(w);
  EXPECT_EQ(bytes[0], 0xAC);
  EXPECT_EQ(bytes[1], 0x02);
  EXPECT_EQ(bytes[2], 0x00);
  EXPECT_EQ(bytes.size(), 3u + 10u);

  ByteBufferReader r(bytes.data(), bytes.size());
  uint64_t v = 0;
  ASSERT_TRUE(r.ReadVarint(&v));
  EXPECT_EQ(v, 300u);
  ASSERT_TRUE(r.ReadVarint(&v));
  EXPECT_EQ(v, 0u);
  ASSERT_TRUE(r.ReadVarint(&v));
  EXPECT_EQ(v, UINT64_MAX);

  // Eleven bytes that all announce another one, which is more than the ten a 64-bit value can
  // take.
  const std::vector<uint8_t> endless(11, 0x80);
  ByteBufferReader bad(endless.data(), endless.size());
  EXPECT_FALSE(bad.ReadVarint(&v));
  const uint8_t cut[] = {0x80, 0x80};
  ByteBufferReader short_read(cut, sizeof(cut));
  EXPECT_FALSE(short_read.ReadVarint(&v));
}

TEST(ByteBufferWriterTest, GrowthSteps) {
  ByteBufferWriter w;
  EXPECT_EQ(w.Capacity(), 4096u);
  std::vector<uint8_t> block(5000, 7);
  w.WriteBytes(block.data(), block.size());
  // Growth adds half the capacity: 4096 + 2048 = 6144, enough for 5000 bytes. The next write needs
  // 7000, so the capacity becomes 6144 + 3072 = 9216.
  EXPECT_EQ(w.Capacity(), 6144u);
  EXPECT_EQ(w.Length(), 5000u);
  w.WriteBytes(block.data(), 2000);
  EXPECT_EQ(w.Capacity(), 9216u);
  w.WriteBytes(block.data(), 5000);  // 12000 bytes: one step of half the capacity
  EXPECT_EQ(w.Capacity(), 13824u);
  // Shrinking the length keeps the leading bytes, so byte 99 is still 7.
  w.Resize(100);
  EXPECT_EQ(w.Length(), 100u);
  EXPECT_EQ(w.Data()[99], 7);
  w.Clear();
  EXPECT_EQ(w.Length(), 0u);
}

TEST(ByteBufferReaderTest, ShortReadsFailWithoutConsuming) {
  const uint8_t bytes[] = {'a', 'b', 'c'};
  ByteBufferReader r(bytes, sizeof(bytes));
  uint8_t out[4] = {};
  EXPECT_FALSE(r.ReadBytes(out, 4));
  std::string s;
  EXPECT_FALSE(r.ReadString(&s, 4));
  EXPECT_EQ(r.Length(), 3u);
  ASSERT_TRUE(r.Skip(1));
  ASSERT_TRUE(r.ReadString(&s, 2));
  EXPECT_EQ(s, "bc");
  EXPECT_FALSE(r.Skip(1));
  EXPECT_FALSE(r.ReadU8(nullptr));
}

TEST(BufferTTest, GrowthWithAndWithoutHeadroom) {
  // The buffer starts full, so one more byte forces growth, and Append takes half as much again:
  // 100 becomes 150.
  BufferT<uint8_t> full(100, 100);
  const uint8_t one = 1;
  full.Append(&one, 1);
  EXPECT_EQ(full.capacity(), 150u);
  EXPECT_EQ(full.size(), 101u);
  EXPECT_EQ(full.data()[100], 1);

  BufferT<uint8_t> exact(10, 10);
  // With false the capacity becomes exactly what was asked for, without the extra half.
  exact.GrowCapacity(11, false);
  EXPECT_EQ(exact.capacity(), 11u);
  exact.GrowCapacity(5, true);  // never shrinks
  EXPECT_EQ(exact.capacity(), 11u);

  // a and b start with different capacities, yet they compare equal once size and content match.
  BufferT<uint8_t> a(0, 0);
  a.Append(reinterpret_cast<const uint8_t*>("xyz"), 3);
  BufferT<uint8_t> b(0, 8);
  b.Append(reinterpret_cast<const uint8_t*>("xy"), 2);
  EXPECT_FALSE(a == b);
  b.AppendByte('z');
  EXPECT_TRUE(a == b);
}

}  // namespace
