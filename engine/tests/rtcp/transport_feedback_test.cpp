// Transport-wide feedback: reference time, deltas, status chunks and the written form.
#include "core/media/rtcp/transport_feedback.h"

#include <gtest/gtest.h>

#include "../support/log_capture.h"
#include "core/media/rtcp/common_header.h"
#include "core/media/rtp/rtp_utility.h"
#include "packet_sink.h"

namespace {

using rtcp::TransportFeedback;
using test_support::Bytes;

// The reference time is kept in 64 ms steps: 1000000 / 64000 = 15.6, cut to 15, which is 960000
// us. The remaining 40000 us become the first delta, 160 ticks of 250 us. In the written packet
// the 15 is the 24-bit field at byte 16.
TEST(TransportFeedbackTest, ReferenceTimeIsRoundedDownTo64Ms) {
  TransportFeedback fb;
  fb.SetBaseSequenceAndTime(10, 1000000);
  EXPECT_EQ(fb.GetBaseTimeUs(), 960000);
  ASSERT_TRUE(fb.AddReceivedPacket(10, 1000000));
  EXPECT_EQ(fb.GetReceiveDeltas(), std::vector<int16_t>{160});
  const Bytes bytes = fb.ToBuffer();
  EXPECT_EQ(ReadBigEndian24(&bytes[16]), 15u);
}

TEST(TransportFeedbackTest, DeltaTable) {
  struct Case {
    int64_t after_us;  // from the previous arrival
    int16_t ticks;
    uint8_t symbol;
  };
  // One tick is 250 us. Symbol 1 stands for a delta of 0 to 255 ticks, written in one byte;
  // anything negative or larger takes symbol 2 and two bytes. 63750 us is exactly 255 ticks, the
  // last small value, and 64000 us is 256, the first large one.
  const Case cases[] = {
      {20000, 80, 1}, {100000, 400, 2}, {-3000, -12, 2}, {125, 1, 1},  // half a tick rounds away from zero
      {-125, -1, 2},  {63750, 255, 1},  {64000, 256, 2},
  };
  for (const Case& c : cases) {
    TransportFeedback fb;
    // 640000 is a multiple of 64000, so the first packet has delta 0 and the second one's delta is
    // after_us alone.
    fb.SetBaseSequenceAndTime(0, 640000);
    ASSERT_TRUE(fb.AddReceivedPacket(0, 640000));
    ASSERT_TRUE(fb.AddReceivedPacket(1, 640000 + c.after_us)) << c.after_us;
    EXPECT_EQ(fb.GetReceiveDeltas()[1], c.ticks) << c.after_us;
    EXPECT_EQ(fb.GetStatusVector()[1], c.symbol) << c.after_us;
  }
}

TEST(TransportFeedbackTest, GapsBecomeNotReceivedSymbols) {
  TransportFeedback fb;
  // 64000 is one whole reference step, so the deltas are 0, then 2000 / 250 = 8 and 3000 / 250 =
  // 12. Sequence numbers 12 to 14 take a status but no delta byte.
  fb.SetBaseSequenceAndTime(10, 64000);
  ASSERT_TRUE(fb.AddReceivedPacket(10, 64000));
  ASSERT_TRUE(fb.AddReceivedPacket(11, 66000));
  ASSERT_TRUE(fb.AddReceivedPacket(15, 69000));
  EXPECT_EQ(fb.status_count(), 6);
  EXPECT_EQ(fb.GetStatusVector(), (std::vector<uint8_t>{1, 1, 0, 0, 0, 1}));
  // 20 fixed + one chunk + three 1-byte deltas, padded to 28.
  EXPECT_EQ(fb.BlockLength(), 28u);
  const Bytes bytes = fb.ToBuffer();
  ASSERT_EQ(bytes.size(), 28u);
  EXPECT_EQ(bytes[0], 0x8F);  // padding flag clear, format 15
  EXPECT_EQ(bytes[1], 205);
  EXPECT_EQ(ReadBigEndian16(&bytes[12]), 10);
  EXPECT_EQ(ReadBigEndian16(&bytes[14]), 6);
  // 0xC000 marks a vector of seven two-bit symbols, the first at bit 12 and each next one two bits
  // lower. Received packets 10, 11 and 15 are entries 0, 1 and 5, so they land at bits 12, 10 and
  // 2. The seventh slot stays 0, and the status count of 6 tells a reader to ignore it.
  EXPECT_EQ(ReadBigEndian16(&bytes[20]), 0xC000 | (1 << 12) | (1 << 10) | (1 << 2));
  EXPECT_EQ(Bytes(bytes.begin() + 22, bytes.end()), (Bytes{0, 8, 12, 0, 0, 0}));

  auto parsed = TransportFeedback::ParseFrom(bytes.data(), bytes.size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->GetStatusVector(), fb.GetStatusVector());
  EXPECT_EQ(parsed->GetReceiveDeltas(), fb.GetReceiveDeltas());
}

TEST(TransportFeedbackTest, RepeatedOrOlderSequenceNumberAndHugeDeltaFail) {
  auto& log = test_support::LogCapture::instance();
  log.clear();
  TransportFeedback fb;
  fb.SetBaseSequenceAndTime(100, 0);
  ASSERT_TRUE(fb.AddReceivedPacket(100, 0));
  ASSERT_TRUE(fb.AddReceivedPacket(101, 1000));
  EXPECT_FALSE(fb.AddReceivedPacket(101, 2000));
  EXPECT_FALSE(fb.AddReceivedPacket(99, 2000));
  EXPECT_EQ(log.find(2, "ERROR 111 AddReceivedPacket, sequence_number:").size(), 2u);
  EXPECT_EQ(fb.status_count(), 2);
  // 9000000 us is 36000 ticks, beyond the 32767 that a signed 16-bit delta can hold. The refused
  // packet must not leave a status entry behind, or the counts and deltas would no longer match.
  EXPECT_FALSE(fb.AddReceivedPacket(102, 1000 + 9000000));
  EXPECT_EQ(log.find(2, "Delta value too large ( >= 2^16 ticks )").size(), 1u);
  EXPECT_EQ(fb.status_count(), 2);
  // Still writable with what it holds.
  EXPECT_EQ(fb.ToBuffer().size(), fb.BlockLength());
}

TEST(TransportFeedbackTest, ChunkEncodingTable) {
  struct Case {
    const char* name;
    std::vector<uint8_t> symbols;  // 0 missing, 1 small, 2 large
    std::vector<uint16_t> chunks;  // complete chunks, then the written remainder
  };
  // A one-bit vector (0x8000) holds 14 symbols from bit 13 down and can say just missing or small.
  // In the second case the large symbol comes eighth, so the seven before it go out as a two-bit
  // vector and the 2 is left as a run of one. A run chunk is the symbol shifted by 13 plus its
  // length, so eight small ones give 1 << 13 | 8.
  const Case cases[] = {
      {"14 mixed small and missing: one one-bit vector",
       {1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 1},
       {0x8000 | 0x2000 | 0x0800 | 0x0400 | 0x0080 | 0x0040 | 0x0020 | 0x0008 | 0x0002 | 0x0001}},
      {"7 mixed, then a large delta: two-bit vector out, the 2 pending",
       {1, 0, 1, 0, 1, 0, 1, 2},
       {0xC000 | (1 << 12) | (1 << 8) | (1 << 4) | 1, static_cast<uint16_t>(2 << 13 | 1)}},
      {"run then large",
       {1, 1, 1, 1, 1, 1, 1, 1, 2},
       {static_cast<uint16_t>(1 << 13 | 8), static_cast<uint16_t>(2 << 13 | 1)}},
  };
  for (const Case& c : cases) {
    TransportFeedback fb;
    fb.SetBaseSequenceAndTime(0, 0);
    int64_t t = 0;
    uint16_t seq = 0;
    for (uint8_t symbol : c.symbols) {
      // A missing packet is made by skipping its number; the gap is filled when the next packet is
      // added. A symbol list must therefore end in a received packet, or its last zeros would not
      // appear.
      if (symbol == 0) {
        ++seq;
        continue;
      }
      // 1000 us is 4 ticks, a small delta; 100000 us is 400 ticks, a large one.
      t += symbol == 1 ? 1000 : 100000;
      ASSERT_TRUE(fb.AddReceivedPacket(seq++, t)) << c.name;
    }
    ASSERT_EQ(fb.GetStatusVector(), c.symbols) << c.name;
    const Bytes bytes = fb.ToBuffer();
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      // Chunks start right after the 20 fixed bytes and take two bytes each.
      EXPECT_EQ(ReadBigEndian16(&bytes[20 + 2 * i]), c.chunks[i]) << c.name << " chunk " << i;
    }
    auto parsed = TransportFeedback::ParseFrom(bytes.data(), bytes.size());
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_EQ(parsed->GetStatusVector(), c.symbols) << c.name;
  }
}

TEST(TransportFeedbackTest, TenThousandPacketsMakeAFullRunThenASecondChunk) {
  TransportFeedback fb;
  fb.SetBaseSequenceAndTime(0, 0);
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(fb.AddReceivedPacket(static_cast<uint16_t>(i), i * 1000));
  // A run length has 13 bits, so the first chunk is complete at 0x1FFF = 8191 packets. The other
  // 10000 - 8191 = 1809 are still pending here and appear as a chunk only in the written packet,
  // at byte 22.
  ASSERT_EQ(fb.encoded_chunks().size(), 1u);
  EXPECT_EQ(fb.encoded_chunks()[0], (1 << 13) | 0x1FFF);
  // 20 fixed bytes, two chunks and 10000 one-byte deltas make 10024, already a multiple of 4, so
  // no padding is added.
  EXPECT_EQ(fb.BlockLength(), (20u + 4 + 10000 + 3) / 4 * 4);
  const Bytes bytes = fb.ToBuffer();
  EXPECT_EQ(ReadBigEndian16(&bytes[22]), (1 << 13) | (10000 - 0x1FFF));
}

TEST(TransportFeedbackTest, EmptyPacketCannotBeWrittenAndOversizedOneIsRefused) {
  TransportFeedback empty;
  uint8_t buffer[1500];
  test_support::BufferSink sink;
  EXPECT_FALSE(empty.BuildInto(buffer, sizeof(buffer), &sink));

  TransportFeedback big;
  big.SetBaseSequenceAndTime(0, 0);
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(big.AddReceivedPacket(static_cast<uint16_t>(i), i * 1000));
  // One run chunk and 2000 one-byte deltas: 20 + 2 + 2000 = 2022, padded to 2024. The array itself
  // has 1500 bytes, so the limit that counts is the length passed in.
  EXPECT_GT(big.BlockLength(), 1472u);
  EXPECT_FALSE(big.BuildInto(buffer, 1472, &sink));
  EXPECT_TRUE(sink.buffers.empty());
}

TEST(TransportFeedbackTest, ParseRefusesOtherTypesAndTruncatedDeltas) {
  TransportFeedback fb;
  fb.SetBaseSequenceAndTime(0, 0);
  ASSERT_TRUE(fb.AddReceivedPacket(0, 100000));
  Bytes bytes = fb.ToBuffer();
  Bytes nack = bytes;
  // Same packet type with format 1 instead of 15, which makes it a generic NACK.
  nack[0] = 0x81;
  EXPECT_FALSE(TransportFeedback::ParseFrom(nack.data(), nack.size()));
  // Claim five packets, all received, with one delta present.
  bytes[15] = 5;
  // 0x2005 is a run of five small symbols, which calls for five delta bytes from byte 22 on. The
  // packet ends at byte 24, because its one real delta, 400 ticks, took two bytes.
  bytes[20] = 0x20;
  bytes[21] = 5;
  EXPECT_FALSE(TransportFeedback::ParseFrom(bytes.data(), bytes.size()));
}

}  // namespace
