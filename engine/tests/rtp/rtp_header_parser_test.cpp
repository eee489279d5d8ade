/*
 * Feeds hand-made packets to the RTP header parser and checks the fields it fills in, then checks
 * the RTCP test and the big-endian readers. FixedHeader gives a twelve-byte header whose first
 * byte selects version, padding, extension and CSRC count; Concat adds what those bits announce,
 * or deliberately less. The fixture makes a new parser for each test and parses into one header
 * record, which later calls in the same test reuse.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../support/log_capture.h"
#include "common/logger.h"
#include "core/media/rtp/rtp_hdr_parser.h"
#include "core/media/rtp/rtp_utility.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 0x80 0xE0: V=2, M=1, PT=96; seq 0x1234, ts 0x11223344, SSRC 0xAABBCCDD.
Bytes FixedHeader(uint8_t first = 0x80) {
  return {first, 0xE0, 0x12, 0x34, 0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD};
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Truncated(Bytes a, size_t size) {
  a.resize(size);
  return a;
}

struct ParserFixture : ::testing::Test {
  void SetUp() override {
    test_support::LogCapture::instance().clear();
    parser.reset(RtpHdrParser::Create());
    // The parser takes the type first and the id second, the reverse of
    // RtpHeaderExtensionTable::Register. A failure here keeps the test body from running.
    ASSERT_TRUE(parser->RegisterRtpHeaderExtension(kRtpExtensionTransportSequenceNumber, 5));
  }
  bool Parse(const Bytes& packet) { return parser->Parse(packet.data(), packet.size(), &header); }

  std::unique_ptr<RtpHdrParser> parser;
  RtpHeaderInfo header;
};

TEST_F(ParserFixture, FixedHeaderFields) {
  const Bytes packet = Concat(FixedHeader(), {0x65, 0x88});
  ASSERT_TRUE(Parse(packet));
  EXPECT_TRUE(header.marker);
  EXPECT_EQ(header.payload_type, 96);
  EXPECT_EQ(header.sequence_number, 0x1234);
  EXPECT_EQ(header.timestamp, 0x11223344u);
  EXPECT_EQ(header.ssrc, 0xAABBCCDDu);
  EXPECT_EQ(header.csrc_count, 0);
  EXPECT_EQ(header.header_length, 12u);
  EXPECT_EQ(header.padding_length, 0u);
  EXPECT_FALSE(header.extension.has_transport_sequence_number);
}

TEST_F(ParserFixture, CsrcsAndPadding) {
  // CC=2, P set; two CSRCs, 3 payload bytes, 3 padding bytes (count included).
  Bytes packet = FixedHeader(0xA2);
  packet = Concat(packet, {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE, 0x41, 0x42, 0x43, 0, 0, 3});
  ASSERT_TRUE(Parse(packet));
  EXPECT_EQ(header.csrc_count, 2);
  EXPECT_EQ(header.csrcs[0], 1u);
  EXPECT_EQ(header.csrcs[1], 0xFFFFFFFEu);
  EXPECT_EQ(header.header_length, 20u);
  EXPECT_EQ(header.padding_length, 3u);
}

TEST_F(ParserFixture, MalformedHeadersAreRefused) {
  // The first byte holds two version bits, then P (0x20), X (0x10) and the CSRC count. 0x82
  // announces 8 bytes of CSRCs where 4 follow. In the header-only case the last byte, 0xDD of the
  // SSRC, stands where the padding count would be, with no payload to cover it. With 0xB0 the
  // extension ends at byte 20, the end of the packet, so a count of 9 has nothing left either.
  const struct {
    const char* name;
    Bytes packet;
  } cases[] = {
      {"11 bytes", Truncated(FixedHeader(), 11)},
      {"version 1", FixedHeader(0x40)},
      {"version 0", FixedHeader(0x00)},
      {"CSRCs past the end", Concat(FixedHeader(0x82), {0, 0, 0, 1})},
      {"15 CSRCs, none present", FixedHeader(0x8F)},
      {"padding larger than the payload", Concat(FixedHeader(0xA0), {0x41, 0x42, 9})},
      {"padding count of a header-only packet", Concat(FixedHeader(0xA0), {})},
      {"extension bit, no extension header", Concat(FixedHeader(0x90), {0xBE, 0xDE})},
      {"truncated extension block",
       Concat(FixedHeader(0x90), {0xBE, 0xDE, 0x00, 0x02, 0x51, 0x00, 0x07, 0x00})},
      {"extension plus padding past the end",
       Concat(FixedHeader(0xB0), {0xBE, 0xDE, 0x00, 0x01, 0x51, 0x00, 0x07, 0x09})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Parse(c.packet));
  }
  EXPECT_FALSE(parser->Parse(nullptr, 0, &header));
}

TEST_F(ParserFixture, PaddingBitWithZeroCountIsNoPadding) {
  // P is set but the last byte is 0, so both bytes stay payload.
  ASSERT_TRUE(Parse(Concat(FixedHeader(0xA0), {0x41, 0x00})));
  EXPECT_EQ(header.padding_length, 0u);
}

TEST_F(ParserFixture, TransportSequenceNumberExtension) {
  // id 5, L=1, value 0x0107, then a padding byte.
  ASSERT_TRUE(Parse(Concat(FixedHeader(0x90), {0xBE, 0xDE, 0x00, 0x01, 0x51, 0x01, 0x07, 0x00, 0x65})));
  EXPECT_TRUE(header.extension.has_transport_sequence_number);
  EXPECT_EQ(header.extension.transport_sequence_number, 0x0107);
  // 12 fixed bytes, 4 of extension header and one 4-byte word.
  EXPECT_EQ(header.header_length, 20u);
}

TEST_F(ParserFixture, WrongTransportSequenceLengthIsLoggedAndParseSucceeds) {
  // id 5 with L=2: three value bytes.
  ASSERT_TRUE(Parse(Concat(FixedHeader(0x90), {0xBE, 0xDE, 0x00, 0x01, 0x52, 0x01, 0x07, 0x08, 0x65})));
  EXPECT_FALSE(header.extension.has_transport_sequence_number);
  EXPECT_EQ(test_support::LogCapture::instance()
                .find(LOG_INFO, "Incorrect transport sequence number len: 2")
                .size(),
            1u);
}

TEST_F(ParserFixture, ElementWalk) {
  // 0x31 is id 3 with two value bytes, which the walk must step over to reach 0x51. 0x3F announces
  // 16 bytes where 4 remain, so the walk ends and the element behind it is not read. The header
  // length still covers the full block in each case.
  const struct {
    const char* name;
    Bytes block;  // extension data after 0xBEDE and its length
    bool has_value;
    uint16_t value;
  } cases[] = {
      {"unregistered id skipped", {0x31, 0xAA, 0xBB, 0x51, 0x00, 0x09, 0x00, 0x00}, true, 9},
      {"padding bytes between elements", {0x00, 0x00, 0x00, 0x51, 0x00, 0x0A, 0x00, 0x00}, true, 10},
      {"id 15 ends the list", {0xF0, 0x51, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00}, false, 0},
      {"element longer than the block stops", {0x00, 0x00, 0x00, 0x3F, 0x51, 0x00, 0x0C, 0x00}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The length field counts 32-bit words, so a block has to be a multiple of 4 bytes; 8 bytes
    // give 2.
    const uint8_t words = static_cast<uint8_t>(c.block.size() / 4);
    Bytes packet = Concat(FixedHeader(0x90), {0xBE, 0xDE, 0x00, words});
    packet = Concat(packet, c.block);
    packet.push_back(0x65);
    ASSERT_TRUE(Parse(packet));
    EXPECT_EQ(header.extension.has_transport_sequence_number, c.has_value);
    EXPECT_EQ(header.extension.transport_sequence_number, c.value);
    EXPECT_EQ(header.header_length, 16u + c.block.size());
  }
}

TEST_F(ParserFixture, TwoByteProfileIsSkippedButCounted) {
  // Profile 0x1000 is the two-byte format. Its elements are not read, but its one word must be
  // counted or the payload would start too early.
  ASSERT_TRUE(Parse(Concat(FixedHeader(0x90), {0x10, 0x00, 0x00, 0x01, 0x05, 0x01, 0x07, 0x00, 0x65})));
  EXPECT_FALSE(header.extension.has_transport_sequence_number);
  EXPECT_EQ(header.header_length, 20u);
}

TEST_F(ParserFixture, DeregisteredExtensionIsNotRead) {
  ASSERT_TRUE(parser->DeregisterRtpHeaderExtension(kRtpExtensionTransportSequenceNumber));
  ASSERT_TRUE(Parse(Concat(FixedHeader(0x90), {0xBE, 0xDE, 0x00, 0x01, 0x51, 0x01, 0x07, 0x00})));
  EXPECT_FALSE(header.extension.has_transport_sequence_number);
}

TEST_F(ParserFixture, OtherExtensionValues) {
  ASSERT_TRUE(parser->RegisterRtpHeaderExtension(kRtpExtensionTransmissionTimeOffset, 1));
  ASSERT_TRUE(parser->RegisterRtpHeaderExtension(kRtpExtensionAbsoluteSendTime, 3));
  // 0x12 is id 1 and 0x32 is id 3, each with three value bytes. The time offset is signed:
  // 0xFFFFFE - 0x1000000 = -2.
  ASSERT_TRUE(Parse(
      Concat(FixedHeader(0x90), {0xBE, 0xDE, 0x00, 0x02, 0x12, 0xFF, 0xFF, 0xFE, 0x32, 0x12, 0x34, 0x56})));
  EXPECT_TRUE(header.extension.has_transmission_time_offset);
  EXPECT_EQ(header.extension.transmission_time_offset, -2);
  EXPECT_TRUE(header.extension.has_absolute_send_time);
  EXPECT_EQ(header.extension.absolute_send_time, 0x123456u);
}

TEST_F(ParserFixture, ParseClearsTheRecord) {
  ASSERT_TRUE(Parse(Concat(FixedHeader(0x90), {0xBE, 0xDE, 0x00, 0x01, 0x51, 0x01, 0x07, 0x00})));
  ASSERT_TRUE(header.extension.has_transport_sequence_number);
  // The second packet has no extension, so values left over from the first parse would show in the
  // checks below.
  ASSERT_TRUE(Parse(FixedHeader()));
  EXPECT_FALSE(header.extension.has_transport_sequence_number);
  EXPECT_EQ(header.extension.transport_sequence_number, 0);
}

TEST(IsRtcpTest, TellsRtcpFromRtp) {
  // The decision rests on the whole second byte, where RTP keeps the marker in the top bit.
  // Payload type 72 with the marker set would therefore look like 200, while type 96 gives 96 or
  // 224, outside the values accepted here.
  const struct {
    Bytes datagram;
    bool rtcp;
  } cases[] = {
      {{0x80, 0xC8, 0x00, 0x06}, true},   // SR
      {{0x81, 0xC9, 0x00, 0x07}, true},   // RR
      {{0x80, 0xC0, 0x00, 0x01}, true},   // 192
      {{0x80, 0xC3, 0x00, 0x01}, true},   // 195
      {{0x80, 0xCF, 0x00, 0x01}, true},   // 207 XR
      {{0x80, 0xCD, 0x00, 0x01}, true},   // 205 RTPFB
      {{0x80, 0x60, 0x00, 0x01}, false},  // RTP PT 96
      {{0x80, 0xC1, 0x00, 0x01}, false},  // 193
      {{0x80, 0xC2, 0x00, 0x01}, false},  // 194
      {{0x80, 0xC4, 0x00, 0x01}, false},  // 196
      {{0x80, 0xC7, 0x00, 0x01}, false},  // 199
      {{0x80, 0xD0, 0x00, 0x01}, false},  // 208
      {{0x40, 0xC8, 0x00, 0x06}, false},  // version 1
      {{0x80, 0xC8, 0x00}, false},        // 3 bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RtpHdrParser::IsRtcp(c.datagram.data(), c.datagram.size()), c.rtcp)
        << std::hex << int(c.datagram[0]) << " " << int(c.datagram[1]);
  }
  EXPECT_FALSE(RtpHdrParser::IsRtcp(nullptr, 0));
}

TEST(BigEndianTest, Readers) {
  const uint8_t bytes[] = {0x80, 0x01, 0x02, 0x03};
  EXPECT_EQ(ReadBigEndian32(bytes), 0x80010203u);
  EXPECT_EQ(ReadBigEndian24(bytes), 0x800102u);
  // The top bit of 0x80 is the sign: 0x800102 - 0x1000000 = -0x7FFEFE. One byte further on, 0x01
  // leads and the value is positive.
  EXPECT_EQ(ReadBigEndianSigned24(bytes), -0x7FFEFE);
  EXPECT_EQ(ReadBigEndianSigned24(bytes + 1), 0x010203);
  EXPECT_EQ(ReadBigEndian16(bytes), 0x8001);
}

}  // namespace
