// The shared readers of wire bytes: RTP header length, size-prefixed NAL units, start codes.
#include <gtest/gtest.h>

#include <vector>

#include "core/media/base/annexb_start_code.h"
#include "core/media/base/rtp_header_size.h"
#include "core/media/base/size_prefixed_units.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A packet of `length` bytes whose first byte is `first`, with an extension length of
// `words` at bytes 14..15 (after no CSRCs) or after two CSRCs at 22..23.
Bytes Packet(uint8_t first, size_t length, uint16_t words = 0) {
  Bytes p(length, 0);
  p[0] = first;
  // The low four bits of the first byte count the CSRCs, at four bytes each. The extension length
  // sits two bytes into the extension header: 12 + 2 = 14, or 12 + 8 + 2 = 22 with two CSRCs.
  const size_t at = (first & 0x0F) == 2 ? 22 : 14;
  // Both length bytes must fit. The 15-byte packet ends between them, so neither is written.
  if (length > at + 1) {
    p[at] = static_cast<uint8_t>(words >> 8);
    p[at + 1] = static_cast<uint8_t>(words);
  }
  return p;
}

// In the first byte 0x10 announces an extension, which adds a four-byte header and four bytes for
// each word. With two CSRCs and one word that is 12 + 8 + 4 + 4 = 28.
TEST(RtpHeaderSizeTest, Cases) {
  struct Case {
    const char* name;
    Bytes packet;
    RtpCsrcs csrcs;
    size_t size;
  } cases[] = {
      {"fixed header only", Packet(0x80, 12), RtpCsrcs::kCounted, 12},
      {"shorter than the fixed header", Packet(0x80, 11), RtpCsrcs::kCounted, 0},
      {"two CSRCs counted", Packet(0x82, 20), RtpCsrcs::kCounted, 20},
      {"two CSRCs ignored", Packet(0x82, 20), RtpCsrcs::kIgnored, 12},
      {"CSRCs past the end", Packet(0x82, 19), RtpCsrcs::kCounted, 0},
      {"extension of one word", Packet(0x90, 20, 1), RtpCsrcs::kCounted, 20},
      {"extension announced past the end", Packet(0x90, 17, 0xFFFF), RtpCsrcs::kCounted, 16 + 4 * 0xFFFF},
      {"extension header cut short", Packet(0x90, 15), RtpCsrcs::kCounted, 0},
      {"CSRCs then extension", Packet(0x92, 28, 1), RtpCsrcs::kCounted, 28},
  };
  // The result can exceed the packet: 17 bytes that announce 0xFFFF words still give the full
  // computed size. A caller has to compare it with the packet length, as 0 is returned only when
  // the header fields themselves are cut off.
  for (const Case& c : cases) {
    EXPECT_EQ(RtpHeaderSize(c.packet.data(), c.packet.size(), c.csrcs), c.size) << c.name;
  }
}

TEST(SizePrefixedUnitsTest, WalkStopsAtAUnitThatDoesNotFit) {
  // Each unit follows a two-byte size, high byte first. The sizes here are 2, 0 and 1, so the data
  // starts at offsets 2, 6 and 8, and the empty unit is reported too.
  const Bytes units = {0x00, 0x02, 0xAA, 0xBB, 0x00, 0x00, 0x00, 0x01, 0xCC};
  std::vector<std::pair<size_t, size_t>> seen;
  EXPECT_TRUE(WalkSizePrefixedUnits(units.data(), units.size(), 0,
                                    [&](size_t unit, size_t size) { seen.emplace_back(unit, size); }));
  EXPECT_EQ(seen, (std::vector<std::pair<size_t, size_t>>{{2, 2}, {6, 0}, {8, 1}}));

  // One byte short of the last unit, and a lone byte where a size field should be.
  for (size_t length : {units.size() - 1, size_t{5}}) {
    EXPECT_FALSE(WalkSizePrefixedUnits(units.data(), length, 0, [](size_t, size_t) {})) << length;
  }
  size_t pos = 4;
  size_t unit = 0;
  size_t size = 0;
  EXPECT_FALSE(NextSizePrefixedUnit(units.data(), 5, &pos, &unit, &size));
  // A failed step leaves pos on the size field it could not read.
  EXPECT_EQ(pos, 4u);
  // Subtracting 10 from the 9 bytes would wrap around in size_t, so a position past the end has to
  // be refused.
  pos = 10;  // past the end
  EXPECT_FALSE(NextSizePrefixedUnit(units.data(), units.size(), &pos, &unit, &size));
}

// A start code counts only if at least one byte follows it. The same arrays are passed with a
// length one shorter, which hides that byte and gives 0.
TEST(AnnexBStartCodeTest, SizeNeedsAHeaderByteBehind) {
  const Bytes three = {0, 0, 1, 0x67};
  const Bytes four = {0, 0, 0, 1, 0x67};
  EXPECT_EQ(AnnexBStartCodeSize(three.data(), 4), 3u);
  EXPECT_EQ(AnnexBStartCodeSize(three.data(), 3), 0u);
  EXPECT_EQ(AnnexBStartCodeSize(four.data(), 5), 4u);
  EXPECT_EQ(AnnexBStartCodeSize(four.data(), 4), 0u);
  // A four-byte start code before 0x67, a three-byte one before 0x68, and one at the very end with
  // nothing behind it, which yields no unit.
  const Bytes units = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0, 0, 1};
  std::vector<uint8_t> headers;
  EXPECT_TRUE(EveryAnnexBUnit(units.data(), units.size(), [&](uint8_t h) {
    headers.push_back(h);
    return true;
  }));
  EXPECT_EQ(headers, (std::vector<uint8_t>{0x67, 0x68}));
  // When the callback returns false for a unit, the whole call returns false.
  EXPECT_FALSE(EveryAnnexBUnit(units.data(), units.size(), [](uint8_t h) { return h != 0x68; }));
}

}  // namespace
