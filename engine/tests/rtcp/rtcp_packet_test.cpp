// RTCP packet classes: header checks, bounded writing, packing, and parse-back of what is built.
#include <gtest/gtest.h>

#include "../support/log_capture.h"
#include "core/media/rtcp/common_header.h"
#include "core/media/rtcp/compound_packet.h"
#include "core/media/rtcp/extended_reports.h"
#include "core/media/rtcp/fir.h"
#include "core/media/rtcp/nack.h"
#include "core/media/rtcp/packet_container.h"
#include "core/media/rtcp/receiver_report.h"
#include "core/media/rtcp/remb.h"
#include "core/media/rtcp/sender_report.h"
#include "core/media/rtp/rtp_utility.h"
#include "packet_sink.h"

namespace {

using test_support::BufferSink;
using test_support::Bytes;

// Checks the RTCP packet classes at byte level: packets are written to a buffer, their bytes are
// compared with the wire layout, and the bytes are parsed back into a fresh object. Parsing takes
// two steps, the common header first and then the packet class working on that header; ParseHeader
// does the first. It expects the header to be valid, so when a packet class is then expected to
// refuse the input, the refusal comes from its own checks. BufferSink catches buffers flushed for
// lack of room, and RecordingTransport catches what a container sends.
rtcp::CommonHeader ParseHeader(const Bytes& bytes) {
  rtcp::CommonHeader header;
  EXPECT_TRUE(header.Parse(bytes.data(), bytes.size()));
  return header;
}

TEST(CommonHeaderTest, RejectsBadVersionShortInputAndLengthPastTheEnd) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The top two bits of byte 0 are the version, which must be 2 (0x80); 0x20 is the padding bit.
  // The length field counts 32-bit words minus one, so 2 claims 12 bytes where only 8 are given.
  // With padding, the last byte tells how many bytes to drop: 0 is invalid, 5 exceeds the 4-byte
  // payload, and an empty payload has no such byte.
  const Case cases[] = {
      {"version 0", {0x00, 201, 0, 1, 0, 0, 0, 0}},
      {"version 1", {0x40, 201, 0, 1, 0, 0, 0, 0}},
      {"version 3", {0xC0, 201, 0, 1, 0, 0, 0, 0}},
      {"three bytes", {0x80, 201, 0}},
      {"length past the end", {0x80, 201, 0, 2, 0, 0, 0, 0}},
      {"padding, last byte 0", {0xA0, 201, 0, 1, 1, 2, 3, 0}},
      {"padding larger than payload", {0xA0, 201, 0, 1, 1, 2, 3, 5}},
      {"padding, empty payload", {0xA0, 201, 0, 0}},
  };
  for (const Case& c : cases) {
    rtcp::CommonHeader header;
    EXPECT_FALSE(header.Parse(c.bytes.data(), c.bytes.size())) << c.name;
  }
}

TEST(CommonHeaderTest, PaddingIsTakenOffThePayloadButNotTheNextPacketPosition) {
  // 0xA1 is version 2, the padding bit and a count of 1. Length 2 means 12 bytes, 8 of them
  // payload; the last byte takes off 3, which leaves 5.
  const Bytes bytes = {0xA1, 201, 0, 2, 1, 2, 3, 4, 0, 0, 0, 3};
  rtcp::CommonHeader header = ParseHeader(bytes);
  EXPECT_EQ(header.count(), 1);
  EXPECT_EQ(header.type(), 201);
  EXPECT_EQ(header.payload_size_bytes(), 5u);
  EXPECT_EQ(header.padding_size(), 3u);
  // The next packet starts behind the padding, at byte 12. Stepping by the reduced payload size
  // would land inside this packet.
  EXPECT_EQ(header.NextPacket(), bytes.data() + bytes.size());
}

TEST(RtcpPacketTest, PacketThatDoesNotFitFlushesTheBufferFirst) {
  rtcp::Remb remb;  // 20 bytes
  remb.SetBitrateBps(1000);
  uint8_t buffer[100] = {};
  // Only 10 of the 100 bytes are free, so the 90 already there go to the sink and the packet is
  // written from position 0.
  size_t index = 90;
  BufferSink sink;
  ASSERT_TRUE(remb.Create(buffer, &index, 100, &sink));
  ASSERT_EQ(sink.buffers.size(), 1u);
  EXPECT_EQ(sink.buffers[0].size(), 90u);
  EXPECT_EQ(index, 20u);

  // Into an empty buffer too small for it: nothing can be flushed, so it fails.
  index = 0;
  EXPECT_FALSE(remb.Create(buffer, &index, 16, &sink));
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(sink.buffers.size(), 1u);
}

TEST(ReportBlockTest, PacketsLostIsLimitedTo24Bits) {
  rtcp::ReportBlock block;
  // 0x1000000 needs 25 bits. The call refuses it and leaves the old value, rather than cutting it
  // down to 0.
  EXPECT_FALSE(block.SetPacketsLost(0x1000000));
  EXPECT_EQ(block.cumulative_lost(), 0u);
  EXPECT_TRUE(block.SetPacketsLost(0xFFFFFF));
  uint8_t wire[rtcp::ReportBlock::kLength] = {};
  block.Create(wire);
  // The 24-bit count follows the 4-byte SSRC and the fraction-lost byte, so it fills bytes 5 to 7.
  EXPECT_EQ(wire[5], 0xFF);
  EXPECT_EQ(wire[6], 0xFF);
  EXPECT_EQ(wire[7], 0xFF);
}

// The fields get different values, so that two of them swapped in writing or parsing would show
// up. 65537 is one sequence cycle plus number 1, which needs more than 16 bits.
rtcp::ReportBlock MakeBlock(uint32_t ssrc) {
  rtcp::ReportBlock block;
  block.SetMediaSsrc(ssrc);
  block.SetFractionLost(25);
  block.SetPacketsLost(10);
  block.SetExtHighestSeqNum(65537);
  block.SetJitter(7);
  block.SetLastSr(0x12345678);
  block.SetDelayLastSr(0x10000);
  return block;
}

TEST(ReportTest, SenderAndReceiverReportsRoundTripAndHoldAtMost31Blocks) {
  rtcp::SenderReport sr;
  sr.SetSenderSsrc(0x11111111);
  sr.SetNtp(0xAABBCCDD11223344ull);
  sr.SetRtpTimestamp(90000);
  sr.SetPacketCount(5);
  sr.SetOctetCount(5000);
  rtcp::ReceiverReport rr;
  rr.SetSenderSsrc(0x22222222);
  // The count field in the header has five bits, so 31 blocks are the most one report can
  // announce.
  for (uint32_t i = 0; i < 31; ++i) {
    ASSERT_TRUE(sr.AppendBlock(MakeBlock(i + 1)));
    ASSERT_TRUE(rr.AppendBlock(MakeBlock(i + 1)));
  }
  EXPECT_FALSE(sr.AppendBlock(MakeBlock(99)));
  EXPECT_FALSE(rr.AppendBlock(MakeBlock(99)));
  // 4 bytes of header, 24 of sender SSRC and sender info, then 24 per block: 772 in all. A
  // receiver report has no sender info, which gives 752.
  EXPECT_EQ(sr.BlockLength(), 4u + 24 + 24 * 31);
  EXPECT_EQ(rr.BlockLength(), 8u + 24 * 31);

  const Bytes sr_bytes = sr.ToBuffer();
  ASSERT_EQ(sr_bytes.size(), sr.BlockLength());
  rtcp::SenderReport sr2;
  ASSERT_TRUE(sr2.Parse(ParseHeader(sr_bytes)));
  EXPECT_EQ(sr2.sender_ssrc(), 0x11111111u);
  EXPECT_EQ(sr2.ntp(), 0xAABBCCDD11223344ull);
  EXPECT_EQ(sr2.rtp_timestamp(), 90000u);
  EXPECT_EQ(sr2.sender_packet_count(), 5u);
  EXPECT_EQ(sr2.sender_octet_count(), 5000u);
  ASSERT_EQ(sr2.report_blocks().size(), 31u);
  EXPECT_EQ(sr2.report_blocks()[30].source_ssrc(), 31u);
  EXPECT_EQ(sr2.report_blocks()[0].extended_high_seq_num(), 65537u);
  EXPECT_EQ(sr2.report_blocks()[0].last_sr(), 0x12345678u);

  const Bytes rr_bytes = rr.ToBuffer();
  rtcp::ReceiverReport rr2;
  ASSERT_TRUE(rr2.Parse(ParseHeader(rr_bytes)));
  EXPECT_EQ(rr2.sender_ssrc(), 0x22222222u);
  ASSERT_EQ(rr2.report_blocks().size(), 31u);
  EXPECT_EQ(rr2.report_blocks()[3].cumulative_lost(), 10u);
  EXPECT_EQ(rr2.report_blocks()[3].delay_since_last_sr(), 0x10000u);

  // A count that promises more blocks than the payload holds.
  Bytes short_rr = rr_bytes;
  short_rr[0] = 0x80 | 31;
  short_rr.resize(8 + 24 * 2);
  // Two blocks make 56 bytes, so the length is 56 / 4 - 1 = 13. The header stays valid and only
  // the count of 31 contradicts the size.
  short_rr[3] = static_cast<uint8_t>(short_rr.size() / 4 - 1);
  rtcp::ReceiverReport rr3;
  EXPECT_FALSE(rr3.Parse(ParseHeader(short_rr)));
}

TEST(NackTest, PackingTable) {
  struct Case {
    std::vector<uint16_t> ids;
    std::vector<std::pair<uint16_t, uint16_t>> items;  // PID, BLP
  };
  // An item names one lost packet (PID) and a 16-bit mask (BLP) in which bit n stands for PID + n
  // + 1. After 100, 101 sets bit 0 and 116 sets bit 15, giving 0x8001, while 117 is 17 ahead and
  // needs a new item. Distances wrap at 16 bits: 0 and 1 follow 65535 as bits 0 and 1, but 99
  // after 100 is 65535 ahead and starts its own item.
  const Case cases[] = {
      {{100, 101, 116, 117}, {{100, 0x8001}, {117, 0}}},
      {{100, 99}, {{100, 0}, {99, 0}}},
      {{65535, 0, 1}, {{65535, 0x0003}}},
      {{5}, {{5, 0}}},
  };
  for (const Case& c : cases) {
    rtcp::Nack nack;
    nack.SetSenderSsrc(1);
    nack.SetMediaSsrc(2);
    nack.SetLostSequenceNumbers(c.ids.data(), c.ids.size());
    const Bytes bytes = nack.ToBuffer();
    // 12 bytes are the header and the two SSRCs; an item takes 4.
    ASSERT_EQ(bytes.size(), 12 + 4 * c.items.size());
    EXPECT_EQ(bytes[0], 0x81);
    EXPECT_EQ(bytes[1], 205);
    for (size_t i = 0; i < c.items.size(); ++i) {
      EXPECT_EQ(ReadBigEndian16(&bytes[12 + 4 * i]), c.items[i].first);
      EXPECT_EQ(ReadBigEndian16(&bytes[14 + 4 * i]), c.items[i].second);
    }
    rtcp::Nack parsed;
    ASSERT_TRUE(parsed.Parse(ParseHeader(bytes)));
    EXPECT_EQ(parsed.sender_ssrc(), 1u);
    EXPECT_EQ(parsed.media_ssrc(), 2u);
    EXPECT_EQ(parsed.packet_ids(), c.ids);
  }
}

TEST(NackTest, LongListIsSplitWhenTheBufferRunsOut) {
  std::vector<uint16_t> ids;
  // Steps of 20 are wider than the 16 numbers a mask reaches, so no two ids can share an item.
  for (uint16_t i = 0; i < 300; ++i) ids.push_back(static_cast<uint16_t>(i * 20));  // one item each
  rtcp::Nack nack;
  nack.SetMediaSsrc(7);
  nack.SetLostSequenceNumbers(ids.data(), ids.size());

  uint8_t buffer[1500] = {};
  BufferSink sink;
  size_t index = 0;
  ASSERT_TRUE(nack.Create(buffer, &index, 1472, &sink));
  EXPECT_EQ(index, 12u + 4 * 300);
  EXPECT_TRUE(sink.buffers.empty());

  // 60 bytes are left: 12 go to the header and SSRCs, and the other 48 hold 12 items. The full
  // buffer is then flushed, and the remaining 288 items form a second packet at the start of the
  // buffer.
  index = 1472 - 60;
  ASSERT_TRUE(nack.Create(buffer, &index, 1472, &sink));
  ASSERT_EQ(sink.buffers.size(), 1u);
  // The flushed buffer also holds the 1412 bytes in front of the packet, which are skipped here.
  const Bytes first(sink.buffers[0].begin() + (1472 - 60), sink.buffers[0].end());
  ASSERT_EQ(first.size(), 60u);
  rtcp::Nack a;
  ASSERT_TRUE(a.Parse(ParseHeader(first)));
  EXPECT_EQ(a.packet_ids().size(), 12u);
  EXPECT_EQ(a.media_ssrc(), 7u);
  EXPECT_EQ(index, 12u + 4 * 288);
  rtcp::Nack b;
  // The temporary copy lives until the end of the full expression, so the bytes are still there
  // while Parse reads them through the header.
  ASSERT_TRUE(b.Parse(ParseHeader(Bytes(buffer, buffer + index))));
  ASSERT_EQ(b.packet_ids().size(), 288u);
  EXPECT_EQ(b.packet_ids().front(), ids[12]);
  EXPECT_EQ(b.media_ssrc(), 7u);
}

TEST(NackTest, PayloadWithoutAnItemFails) {
  // Length 2 covers the header and both SSRCs, with no room for an item.
  const Bytes bytes = {0x81, 205, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2};
  rtcp::Nack nack;
  EXPECT_FALSE(nack.Parse(ParseHeader(bytes)));
}

TEST(RembTest, BitrateIsMantissaTimesPowerOfTwo) {
  rtcp::Remb remb;
  remb.SetBitrateBps(3000000);
  ASSERT_TRUE(remb.SetSsrcList({0xABCD}));
  const Bytes bytes = remb.ToBuffer();
  ASSERT_EQ(bytes.size(), 24u);
  EXPECT_EQ(bytes[0], 0x8F);
  EXPECT_EQ(bytes[1], 206);
  EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.begin() + 16), (Bytes{'R', 'E', 'M', 'B'}));
  EXPECT_EQ(bytes[16], 1);
  EXPECT_EQ(bytes[17] >> 2, 4);  // exponent
  const uint32_t mantissa = ((bytes[17] & 3u) << 16) | ReadBigEndian16(&bytes[18]);
  // The mantissa has 18 bits, at most 262143. 3000000 / 8 = 375000 is too large and 3000000 / 16 =
  // 187500 fits, hence exponent 4. The division is exact, so the parsed bitrate loses nothing.
  EXPECT_EQ(mantissa, 3000000u / 16);
  rtcp::Remb parsed;
  ASSERT_TRUE(parsed.Parse(ParseHeader(bytes)));
  EXPECT_EQ(parsed.bitrate_bps(), 3000000u);
  EXPECT_EQ(parsed.ssrcs(), std::vector<uint32_t>{0xABCD});

  Bytes overflow = bytes;
  // Exponent 63 with mantissa 2 means 2 * 2^63 = 2^64, one more than 64 bits can hold.
  overflow[17] = static_cast<uint8_t>(63 << 2);
  overflow[18] = 0;
  overflow[19] = 2;
  EXPECT_FALSE(rtcp::Remb().Parse(ParseHeader(overflow)));

  Bytes not_remb = bytes;
  not_remb[12] = 'X';
  EXPECT_FALSE(rtcp::Remb().Parse(ParseHeader(not_remb)));

  // The SSRC count is a single byte, so 256 entries cannot be announced. The refused call leaves
  // the earlier list in place.
  EXPECT_FALSE(remb.SetSsrcList(std::vector<uint32_t>(256, 1)));
  EXPECT_EQ(remb.ssrcs().size(), 1u);
}

TEST(FirTest, RoundTripAndSizeChecks) {
  rtcp::Fir fir;
  fir.SetSenderSsrc(3);
  fir.AddRequestTo(0x1234, 255);
  const Bytes bytes = fir.ToBuffer();
  ASSERT_EQ(bytes.size(), 20u);
  EXPECT_EQ(bytes[0], 0x84);
  // An entry is the SSRC, one byte of sequence number and three reserved bytes, which must be
  // written as zero.
  EXPECT_EQ(Bytes(bytes.begin() + 17, bytes.end()), (Bytes{0, 0, 0}));
  rtcp::Fir parsed;
  ASSERT_TRUE(parsed.Parse(ParseHeader(bytes)));
  ASSERT_EQ(parsed.requests().size(), 1u);
  EXPECT_EQ(parsed.requests()[0].ssrc, 0x1234u);
  EXPECT_EQ(parsed.requests()[0].seq_nr, 255);

  test_support::LogCapture::instance().clear();
  // The length matches the 12 bytes, so the header passes; what is lacking is a request entry.
  const Bytes too_small = {0x84, 206, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0};
  EXPECT_FALSE(rtcp::Fir().Parse(ParseHeader(too_small)));
  EXPECT_EQ(
      test_support::LogCapture::instance().find(2, "Packet is too small to be a valid FIR packet.").size(),
      1u);
  Bytes odd = bytes;
  // Four more bytes make 24, and length 5 agrees with that. After the two SSRCs 12 bytes remain,
  // which is not a multiple of the 8-byte entry.
  odd.insert(odd.end(), {0, 0, 0, 0});
  odd[3] = 5;
  EXPECT_FALSE(rtcp::Fir().Parse(ParseHeader(odd)));
  EXPECT_EQ(test_support::LogCapture::instance().find(2, "Invalid size for a valid FIR packet.").size(), 1u);
}

Bytes XrWithBlocks(const std::vector<Bytes>& blocks) {
  Bytes out = {0x80, 207, 0, 0, 0, 0, 0, 9};
  for (const Bytes& b : blocks) out.insert(out.end(), b.begin(), b.end());
  // Only the low length byte is written, so the blocks must be whole 32-bit words and the packet
  // at most 1024 bytes. Two 12-byte blocks give 32 bytes and a length of 7.
  out[3] = static_cast<uint8_t>(out.size() / 4 - 1);
  return out;
}

TEST(ExtendedReportsTest, BuildsRrtrAndDlrrAndParsesThemBack) {
  rtcp::ExtendedReports xr;
  xr.SetSenderSsrc(5);
  xr.SetReferenceTime(0x0102030405060708ull);
  xr.AppendDlrrEntry(rtcp::DlrrEntry{0xA, 0xB, 0xC});
  xr.AppendDlrrEntry(rtcp::DlrrEntry{0xD, 0xE, 0xF});
  // Header and sender SSRC, a 12-byte RRTR block, then a DLRR block of 4 bytes plus 12 for each of
  // its two entries.
  EXPECT_EQ(xr.BlockLength(), 8u + 12 + 4 + 24);
  const Bytes bytes = xr.ToBuffer();
  ASSERT_EQ(bytes.size(), xr.BlockLength());
  // Block type 4 (RRTR) is 2 words long after its own header. The DLRR block, type 5, starts at 8
  // + 12 = 20 and is 6 words long, 3 per entry.
  EXPECT_EQ(bytes[8], 4);
  EXPECT_EQ(bytes[11], 2);
  EXPECT_EQ(bytes[20], 5);
  EXPECT_EQ(bytes[23], 6);
  rtcp::ExtendedReports parsed;
  ASSERT_TRUE(parsed.Parse(ParseHeader(bytes)));
  EXPECT_EQ(parsed.sender_ssrc(), 5u);
  ASSERT_TRUE(parsed.rrtr());
  EXPECT_EQ(parsed.rrtr()->ntp(), 0x0102030405060708ull);
  ASSERT_EQ(parsed.dlrr().sub_blocks().size(), 2u);
  EXPECT_EQ(parsed.dlrr().sub_blocks()[1].delay_since_last_rr, 0xFu);

  test_support::LogCapture::instance().clear();
  xr.SetReferenceTime(1);
  EXPECT_EQ(test_support::LogCapture::instance().find(4, "Rrtr already set, overwriting.").size(), 1u);
  EXPECT_EQ(rtcp::ExtendedReports().BlockLength(), 8u);
}

TEST(ExtendedReportsTest, OddBlocksTable) {
  const Bytes rrtr1 = {4, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1};
  const Bytes rrtr2 = {4, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2};
  const Bytes unknown = {6, 0, 0, 1, 9, 9, 9, 9};
  const Bytes dlrr = {5, 0, 0, 3, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 9};
  const Bytes dlrr_len4 = {5, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0, 0};
  const Bytes too_big = {5, 0, 0, 9, 0, 0, 0, 7};

  rtcp::ExtendedReports xr;
  ASSERT_TRUE(xr.Parse(ParseHeader(XrWithBlocks({rrtr1, rrtr2}))));
  // When parsing, the first RRTR wins, whereas a second SetReferenceTime on a packet being built
  // overwrites the first.
  EXPECT_EQ(xr.rrtr()->ntp(), 0x0000000100000001ull);

  // The unknown block type 6 is stepped over by its length, so the DLRR block behind it is still
  // found.
  ASSERT_TRUE(xr.Parse(ParseHeader(XrWithBlocks({rrtr1, unknown, dlrr}))));
  EXPECT_TRUE(xr.rrtr());
  ASSERT_EQ(xr.dlrr().sub_blocks().size(), 1u);
  EXPECT_EQ(xr.dlrr().sub_blocks()[0].ssrc, 7u);

  // 4 words are not a multiple of the 3 an entry takes, so the block yields no entries but the
  // packet is still accepted. The RRTR from the previous Parse must be gone, as xr is reused.
  ASSERT_TRUE(xr.Parse(ParseHeader(XrWithBlocks({dlrr_len4}))));
  EXPECT_FALSE(xr.rrtr());
  EXPECT_TRUE(xr.dlrr().sub_blocks().empty());

  // The block claims 9 words, 36 bytes, where only 4 follow, and that fails the whole packet. The
  // next input ends before the sender SSRC.
  EXPECT_FALSE(xr.Parse(ParseHeader(XrWithBlocks({too_big}))));
  EXPECT_FALSE(xr.Parse(ParseHeader(Bytes{0x80, 207, 0, 0})));
}

TEST(CompoundPacketTest, WritesInAppendOrderAndContainerCountsOnlyTakenDatagrams) {
  rtcp::ReceiverReport rr;
  rtcp::ExtendedReports xr;
  xr.SetReferenceTime(42);
  rtcp::CompoundPacket compound;
  // Append is given plain pointers here, so rr and xr must outlive the compound; the container
  // below takes ownership instead.
  compound.Append(&rr);
  compound.Append(&xr);
  EXPECT_EQ(compound.BlockLength(), 8u + 20);
  const Bytes bytes = compound.ToBuffer();
  ASSERT_EQ(bytes.size(), 28u);
  EXPECT_EQ(bytes[1], 201);
  // The second packet starts at byte 8, right after the empty receiver report, so its type is at
  // byte 9.
  EXPECT_EQ(bytes[9], 207);

  struct Case {
    int send_result;
    size_t expect_bytes;
  };
  for (const Case& c :
       {Case{test_support::RecordingTransport::kSentLength, 28}, Case{1, 28}, Case{0, 0}, Case{-1, 0}}) {
    test_support::RecordingTransport transport;
    transport.set_result(c.send_result);
    rtcp::PacketContainer container(&transport);
    container.Append(std::make_unique<rtcp::ReceiverReport>());
    auto x = std::make_unique<rtcp::ExtendedReports>();
    x->SetReferenceTime(42);
    container.Append(std::move(x));
    // A positive answer counts the whole 28-byte datagram, even when it is just 1; 0 and -1 count
    // nothing.
    EXPECT_EQ(container.SendAll(1472), c.expect_bytes) << c.send_result;
    // The transport records before it answers, so this shows one attempt and no retry after a
    // failure.
    EXPECT_EQ(transport.datagrams().size(), 1u);
  }
}

}  // namespace
