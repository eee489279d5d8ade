/*
 * Pins the wire format of the first-generation PDUs in three ways: golden bytes and offsets, round
 * trips of patterned records, and refusal of short or null buffers. The golden tests are needed
 * because a round trip cannot see a wrong layout or byte order made alike in encoder and decoder.
 * Round trips compare whole host records, so they show a field that was dropped or never set.
 * Integers travel with the high byte first, while opaque blocks keep their bytes as they are.
 */
#include "core/ovixcast/prenda_pdu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes wire(const char* buf, size_t n) { return Bytes(buf, buf + n); }

// Reads through unsigned char, since a plain char may be negative and would spread its sign over
// the higher bytes. For example, 00 00 07 80 gives 7 * 256 + 128 = 1920.
uint32_t be32(const std::vector<char>& b, size_t off) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + off);
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Fills a host record with bytes that differ from field to field and from byte order to byte order.
template <typename R>
void fillPattern(R* r, unsigned seed) {
  // The same seed gives the same bytes on each run, so a failure can be repeated. R has to be a
  // plain record, as its bytes are overwritten directly.
  std::mt19937 gen(seed);
  auto* p = reinterpret_cast<unsigned char*>(r);
  for (size_t i = 0; i < sizeof(R); ++i) p[i] = static_cast<unsigned char>(gen());
}

TEST(PrendaPduHeader, GoldenBytes) {
  PduHeader h{};
  // The type shows up in bytes 4 to 7 as 00 01 50 02 and the length 132 in the last four as 84.
  // The non-zero words at 0 and 8 are filled in by initHeader, not by the arguments.
  PrendaPdu::initHeader(&h, 0x15002, 0, 132);
  char buf[28];
  ASSERT_EQ(PrendaPdu::encodeHeader(buf, sizeof(buf), &h), 0);
  const Bytes expected = {0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x50, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x84};
  EXPECT_EQ(wire(buf, sizeof(buf)), expected);

  PduHeader back{};
  ASSERT_EQ(PrendaPdu::decodeHeader(buf, sizeof(buf), &back), 0);
  // A byte compare of the structs works because both started zeroed.
  EXPECT_EQ(std::memcmp(&back, &h, sizeof(h)), 0);

  // A negative result travels as its two's complement.
  PrendaPdu::initHeader(&h, 0x15006, -14, 1176);
  ASSERT_EQ(PrendaPdu::encodeHeader(buf, sizeof(buf), &h), 0);
  // Bytes 20 to 23 hold the result: 2^32 - 14 is FFFFFFF2. The length follows: 1176 = 4 * 256 +
  // 152, that is 04 98.
  EXPECT_EQ(wire(buf + 20, 8), (Bytes{0xFF, 0xFF, 0xFF, 0xF2, 0x00, 0x00, 0x04, 0x98}));
}

TEST(PrendaPduLoginResp, GoldenBytesOfBothShapes) {
  LoginResp r{};
  r.result = -16;
  r.info.attr = 3;
  r.info.uid = 100;
  char buf[132];
  // Dirties the buffer first, so the 120 bytes after the three numbers are zero only if the
  // encoder writes them.
  std::memset(buf, 0x5A, sizeof(buf));
  ASSERT_EQ(PrendaPdu::encodeLoginResp(buf, sizeof(buf), &r), 0);
  Bytes expected = {0xFF, 0xFF, 0xFF, 0xF0, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x64};
  expected.resize(132, 0);
  EXPECT_EQ(wire(buf, sizeof(buf)), expected);

  LoginResp withText{};
  // result decides how the 128 bytes after it are laid out: as numbers followed by zeros, or, with
  // kResultText, as raw text.
  withText.result = LoginResp::kResultText;
  // Fills the text to its last byte without a NUL, so a string copy that stops early or adds a
  // terminator would show.
  for (size_t i = 0; i < sizeof(withText.text); ++i) withText.text[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(PrendaPdu::encodeLoginResp(buf, sizeof(buf), &withText), 0);
  EXPECT_EQ(wire(buf, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xF7}));
  EXPECT_EQ(std::memcmp(buf + 4, withText.text, 128), 0);

  LoginResp back{};
  ASSERT_EQ(PrendaPdu::decodeLoginResp(buf, sizeof(buf), &back), 0);
  EXPECT_EQ(back.result, -9);
  EXPECT_EQ(std::memcmp(back.text, withText.text, 128), 0);
}

TEST(PrendaPduBodies, GoldenFieldPositions) {
  SetupCallRqst r{};
  r.callId = {100, 7};
  r.media.type = 11;
  r.media.videoDesp.width = 1920;
  r.media.videoIp.ip = 0x7F000001;
  r.userInfo.deviceType = 4;
  std::strcpy(r.userInfo.macAddr, "aa:bb");
  std::vector<char> buf(sizeof(r));
  ASSERT_EQ(PrendaPdu::encodeSetupCallRqst(buf.data(), buf.size(), &r), 0);
  // The offsets are written out by hand so that a changed layout fails here. The media block
  // starts at 264 and the user block at 1428, so width, for one, sits at 264 + 48 + 12 = 324.
  EXPECT_EQ(be32(buf, 0), 100u);
  EXPECT_EQ(be32(buf, 4), 7u);
  EXPECT_EQ(be32(buf, 264), 11u);
  EXPECT_EQ(be32(buf, 264 + 48 + 12), 1920u);
  EXPECT_EQ(be32(buf, 264 + 76 + 4), 0x7F000001u);
  EXPECT_EQ(be32(buf, 1428 + 348), 4u);
  EXPECT_EQ(std::string(buf.data() + 1428 + 296), "aa:bb");
}

TEST(PrendaPduMediaDesp, RoundTripKeepsBlocksByteForByte) {
  MediaDesp m{};
  fillPattern(&m, 1);
  // Replaces the random type left by the pattern with a known one.
  m.type = MediaDesp::kTypeUrl;
  const uint32_t ctrlInfo = 0x11223344;
  std::memcpy(m.extData + MediaDesp::kCtrlInfoOffset, &ctrlInfo, sizeof(ctrlInfo));
  std::vector<char> buf(sizeof(m));
  ASSERT_EQ(PrendaPdu::encodeMediaDesp(buf.data(), buf.size(), &m), 0);
  // ctrlInfo lies inside the copied block: it keeps the sender's byte order.
  EXPECT_EQ(std::memcmp(buf.data() + 1116, &ctrlInfo, sizeof(ctrlInfo)), 0);
  EXPECT_EQ(std::memcmp(buf.data() + 92, m.extData, sizeof(m.extData)), 0);
  EXPECT_EQ(std::memcmp(buf.data() + 1124, m.tail, sizeof(m.tail)), 0);

  MediaDesp back{};
  ASSERT_EQ(PrendaPdu::decodeMediaDesp(buf.data(), buf.size(), &back), 0);
  EXPECT_EQ(std::memcmp(&back, &m, sizeof(m)), 0);
}

// Encodes a patterned record and decodes it again; the host records must match.
template <typename R>
void expectRoundTrip(int (*encode)(char*, size_t, const R*), int (*decode)(const char*, size_t, R*),
                     void (*prepare)(R*) = nullptr) {
  R in{};
  // Seeding with the size gives records of different sizes different patterns.
  fillPattern(&in, sizeof(R));
  // Runs after the pattern, so it can mend the fields that must hold certain values to survive the
  // trip.
  if (prepare) prepare(&in);
  std::vector<char> buf(sizeof(R));
  ASSERT_EQ(encode(buf.data(), buf.size(), &in), 0);
  R out{};
  // A field that decode leaves out keeps 0xEE and fails the compare below.
  std::memset(&out, 0xEE, sizeof(out));
  ASSERT_EQ(decode(buf.data(), buf.size(), &out), 0);
  EXPECT_EQ(std::memcmp(&in, &out, sizeof(R)), 0);
}

TEST(PrendaPduBodies, EveryRecordRoundTrips) {
  expectRoundTrip(&PrendaPdu::encodeHeader, &PrendaPdu::decodeHeader);
  expectRoundTrip(&PrendaPdu::encodeCallID, &PrendaPdu::decodeCallID);
  expectRoundTrip(&PrendaPdu::encodeAudioDesp, &PrendaPdu::decodeAudioDesp);
  expectRoundTrip(&PrendaPdu::encodeVideoDesp, &PrendaPdu::decodeVideoDesp);
  expectRoundTrip(&PrendaPdu::encodeIpInfo, &PrendaPdu::decodeIpInfo);
  expectRoundTrip(&PrendaPdu::encodeMediaDesp, &PrendaPdu::decodeMediaDesp);
  expectRoundTrip(&PrendaPdu::encodeUserInfo, &PrendaPdu::decodeUserInfo);
  expectRoundTrip(&PrendaPdu::encodeLoginRqst, &PrendaPdu::decodeLoginRqst);
  // The number shape leaves its last 120 bytes zero on the wire.
  expectRoundTrip<LoginResp>(&PrendaPdu::encodeLoginResp, &PrendaPdu::decodeLoginResp, [](LoginResp* r) {
    // Zero selects the number shape; the random value from the pattern would leave the shape to
    // chance. The encoder sends zeros for info.zero, so the input must hold zeros too or the
    // records would differ.
    r->result = 0;
    std::memset(r->info.zero, 0, sizeof(r->info.zero));
  });
  // The record type is spelled out because it cannot be deduced from a lambda, only from a real
  // function pointer.
  expectRoundTrip<LoginResp>(&PrendaPdu::encodeLoginResp, &PrendaPdu::decodeLoginResp,
                             [](LoginResp* r) { r->result = LoginResp::kResultText; });
  expectRoundTrip(&PrendaPdu::encodeSetupCallRqst, &PrendaPdu::decodeSetupCallRqst);
  expectRoundTrip(&PrendaPdu::encodeSetupCallResp, &PrendaPdu::decodeSetupCallResp);
  expectRoundTrip(&PrendaPdu::encodeConnectCallRqst, &PrendaPdu::decodeConnectCallRqst);
  expectRoundTrip(&PrendaPdu::encodeModifyCallRqst, &PrendaPdu::decodeModifyCallRqst);
  expectRoundTrip(&PrendaPdu::encodeUpdateCallRqst, &PrendaPdu::decodeUpdateCallRqst);
  expectRoundTrip(&PrendaPdu::encodeHangupCallRqst, &PrendaPdu::decodeHangupCallRqst);
  expectRoundTrip(&PrendaPdu::encodeIFrameRqst, &PrendaPdu::decodeIFrameRqst);
}

// Hides the record type behind a std::function, so decoders of different records fit in one table.
struct DecoderCase {
  const char* name;
  size_t size;
  // Decodes from the buffer into a patterned record; answers the code and whether the record changed.
  std::function<int(const char*, size_t, bool*)> run;
};

template <typename R>
DecoderCase decoderCase(const char* name, int (*decode)(const char*, size_t, R*)) {
  return {name, sizeof(R), [decode](const char* buf, size_t size, bool* touched) {
            R r{};
            // Any write to the record shows against this fill. The snapshot is taken with memcpy,
            // which also copies padding bytes that an assignment may leave out.
            std::memset(&r, 0xA5, sizeof(r));
            R before{};
            std::memcpy(&before, &r, sizeof(r));
            int rc = decode(buf, size, &r);
            *touched = std::memcmp(&before, &r, sizeof(r)) != 0;
            return rc;
          }};
}

TEST(PrendaPduBodies, ShortOrNullBufferIsRefusedBeforeAnyField) {
  const std::vector<DecoderCase> cases = {
      decoderCase("header", &PrendaPdu::decodeHeader),
      decoderCase("CallID", &PrendaPdu::decodeCallID),
      decoderCase("AudioDesp", &PrendaPdu::decodeAudioDesp),
      decoderCase("VideoDesp", &PrendaPdu::decodeVideoDesp),
      decoderCase("IpInfo", &PrendaPdu::decodeIpInfo),
      decoderCase("MediaDesp", &PrendaPdu::decodeMediaDesp),
      decoderCase("UserInfo", &PrendaPdu::decodeUserInfo),
      decoderCase("LoginRqst", &PrendaPdu::decodeLoginRqst),
      decoderCase("LoginResp", &PrendaPdu::decodeLoginResp),
      decoderCase("SetupCallRqst", &PrendaPdu::decodeSetupCallRqst),
      decoderCase("SetupCallResp", &PrendaPdu::decodeSetupCallResp),
      decoderCase("ConnectCallRqst", &PrendaPdu::decodeConnectCallRqst),
      decoderCase("ModifyCallRqst", &PrendaPdu::decodeModifyCallRqst),
      decoderCase("HangupCallRqst", &PrendaPdu::decodeHangupCallRqst),
      decoderCase("IFrameRqst", &PrendaPdu::decodeIFrameRqst),
      decoderCase("HeartbeatRqst", &PrendaPdu::decodeHeartbeatRqst),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly the bytes the record needs, less one, so a read past the end shows under the sanitizer.
    std::vector<char> shortBuf(c.size - 1, 0x11);
    // Starts as true, so the check below fails unless run really cleared it.
    bool touched = true;
    EXPECT_EQ(c.run(shortBuf.data(), shortBuf.size(), &touched), -8);
    EXPECT_FALSE(touched);
    // The size is sufficient here, so -2 can only come from the null pointer.
    EXPECT_EQ(c.run(nullptr, c.size, &touched), -2);
    EXPECT_FALSE(touched);
    std::vector<char> exact(c.size, 0);
    // Zeros of the exact size are accepted: the decoders judge the length here, not the contents.
    EXPECT_EQ(c.run(exact.data(), exact.size(), &touched), 0);
  }

  // One byte less than the 28 of a header. Encoding refuses with the same codes as decoding: -8
  // for short, -2 for null.
  char small[27] = {};
  PduHeader h{};
  PrendaPdu::initHeader(&h, 0x15002, 0, 0);
  EXPECT_EQ(PrendaPdu::encodeHeader(small, sizeof(small), &h), -8);
  EXPECT_EQ(PrendaPdu::encodeHeader(nullptr, 28, &h), -2);
}

TEST(PrendaPduText, FieldWithoutNulEndsAtItsWidth) {
  LoginRqst r{};
  // Leaves no NUL in the 256 bytes, so a reader that looks only for the terminator would run on
  // past the field.
  std::memset(r.user, 'u', sizeof(r.user));
  std::strcpy(r.auth, "1234");
  EXPECT_EQ(PrendaPdu::text(r.user), std::string(256, 'u'));
  EXPECT_EQ(PrendaPdu::text(r.auth), "1234");
}

}  // namespace
