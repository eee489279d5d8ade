/*
 * Feeds hand-built RTP packets one by one to the unframer and compares each finished access unit
 * with an Annex B buffer made from the same NAL units. Small helpers build the payloads, and a
 * fixture owns one unframing handle per test; a derived fixture switches it to H.265. In these
 * tests feed() gives 1 when a frame is ready, 0 while data is held or ignored, and -1 for a
 * refused packet. The handle keeps state between packets, so sequence numbers and order matter.
 * Two further groups check the parameter-set scan and the bit reader directly.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/media/common/bit_cursor.h"
#include "core/media/common/dsp_video_framing_h264.h"
#include "core/media/common/video_unframing.h"
#include "rtp_test_packets.h"

using namespace media_output_test;

namespace {

// The low five bits of the first byte are the NAL type: 7 for kSps, 8 for kPps, 5 for kIdr, 1 for
// kSlice.
const Bytes kSps = {0x67, 0x42, 0x00, 0x1f, 0xe9};
const Bytes kPps = {0x68, 0xce, 0x38, 0x80};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x33};
const Bytes kSlice = {0x41, 0x9a, 0x02, 0x04};

// Start codes are four bytes for each unit, not just the first, so a comparison also pins the
// start code length the framer writes.
Bytes annexB(std::initializer_list<Bytes> nals) {
  Bytes out;
  for (const auto& n : nals) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

// 0x78 is type 24 with both NRI bits set. Each unit follows its 16-bit big-endian size, so a
// 5-byte unit is preceded by 00 05.
Bytes stapA(std::initializer_list<Bytes> nals) {
  Bytes out = {0x78};
  for (const auto& n : nals) {
    out.push_back(static_cast<uint8_t>(n.size() >> 8));
    out.push_back(static_cast<uint8_t>(n.size()));
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

// FU-A fragments of one NAL unit: start, middles, end.
std::vector<Bytes> fuA(const Bytes& nal, size_t pieces) {
  std::vector<Bytes> out;
  // Keeps the F and NRI bits and puts type 28 in place of the NAL type: 0x65 gives 0x7C. The
  // original type travels in the FU header instead.
  const uint8_t indicator = static_cast<uint8_t>((nal[0] & 0xE0) | 28);
  const size_t body = nal.size() - 1;
  // Rounded up, so no more than `pieces` fragments come out: a 100-byte body in 3 pieces is cut
  // into 34, 34 and 32. `pieces` must not be zero.
  const size_t step = (body + pieces - 1) / pieces;
  for (size_t at = 1, i = 0; at < nal.size(); at += step, ++i) {
    const size_t n = std::min(step, nal.size() - at);
    uint8_t header = nal[0] & 0x1F;
    // The first fragment starts at 1 because the NAL header byte is not sent as body. With a
    // single piece both the start and end bits are set.
    if (at == 1) header |= 0x80;
    if (at + n == nal.size()) header |= 0x40;
    Bytes f = {indicator, header};
    f.insert(f.end(), nal.begin() + at, nal.begin() + at + n);
    out.push_back(f);
  }
  return out;
}

class Framer : public ::testing::Test {
 protected:
  // Runs after construction, so the virtual kind() already resolves to the derived fixture's
  // codec.
  void SetUp() override { ASSERT_EQ(VideoUnframingInit(&h_, kind()), 1); }
  virtual int kind() const { return kVideoUnframingH264; }
  void TearDown() override {
    VideoUnframingDestroy(&h_);
    EXPECT_EQ(h_, nullptr);
  }
  // The packet is kept in last_ because the parameter dies on return; its bytes stay valid until
  // the next feed.
  int feed(Bytes p) {
    last_ = p;
    return VideoRtp2Frame(h_, last_.data(), static_cast<uint32_t>(last_.size()), &frame_);
  }
  // frame_.data points into the handle's own buffer, so this copy has to be taken after a feed
  // that returned 1 and before the next one.
  Bytes frame() const { return Bytes(frame_.data, frame_.data + frame_.length); }

  VideoUnframingHandle* h_ = nullptr;
  VideoFrameRecord frame_{nullptr, 0, 0};
  Bytes last_;
};

TEST_F(Framer, SingleNalWithMarkerIsOneAccessUnit) {
  ASSERT_EQ(feed(hostRtp(1, 9000, kIdr, true)), 1);
  EXPECT_EQ(frame(), annexB({kIdr}));
  EXPECT_EQ(frame_.timestamp, 9000u);
}

// A marker on a parameter set does not end the access unit. The finished frame carries the slice's
// timestamp, 3000, not the 0 of the held sets.
TEST_F(Framer, ParameterSetsAreHeldForTheNextSlice) {
  EXPECT_EQ(feed(hostRtp(1, 0, kSps, true)), 0);
  EXPECT_EQ(feed(hostRtp(2, 0, kPps, true)), 0);
  ASSERT_EQ(feed(hostRtp(3, 3000, kIdr, true)), 1);
  EXPECT_EQ(frame(), annexB({kSps, kPps, kIdr}));
  EXPECT_EQ(frame_.timestamp, 3000u);
}

TEST_F(Framer, StapAThenSlice) {
  EXPECT_EQ(feed(hostRtp(10, 0, stapA({kSps, kPps}))), 0);
  ASSERT_EQ(feed(hostRtp(11, 0, kIdr, true)), 1);
  EXPECT_EQ(frame(), annexB({kSps, kPps, kIdr}));
}

// 300 body bytes make three fragments of 100. The header 0x65 is not sent as such: it is put
// together from 0x60 in the indicator and type 5 in the FU header.
TEST_F(Framer, FuAIsRebuiltWithItsNalHeader) {
  Bytes nal = {0x65};
  for (int i = 0; i < 300; ++i) nal.push_back(static_cast<uint8_t>(i * 7 + 1));
  auto parts = fuA(nal, 3);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(feed(hostRtp(1, 0, parts[0])), 0);
  EXPECT_EQ(feed(hostRtp(2, 0, parts[1])), 0);
  ASSERT_EQ(feed(hostRtp(3, 0, parts[2], true)), 1);
  EXPECT_EQ(frame(), annexB({nal}));
}

// The jump from sequence 1 to 3 discards the collected slice. The remaining fragments have no
// start to attach to and give 0, even with the marker set, so the next frame holds kIdr alone.
TEST_F(Framer, LostFuAStartDropsThePartialUnitAndTheRestOfTheNal) {
  Bytes nal = {0x41};
  for (int i = 0; i < 100; ++i) nal.push_back(static_cast<uint8_t>(i + 1));
  auto parts = fuA(nal, 3);
  EXPECT_EQ(feed(hostRtp(1, 0, kSlice)), 0);  // collected, then lost by the gap
  // seq 2 (the FU-A start) is lost.
  EXPECT_EQ(feed(hostRtp(3, 0, parts[1])), 0);
  EXPECT_EQ(feed(hostRtp(4, 0, parts[2], true)), 0);
  ASSERT_EQ(feed(hostRtp(5, 3000, kIdr, true)), 1);
  EXPECT_EQ(frame(), annexB({kIdr}));
}

// The one-byte payload is ignored without touching what is already held: kSps still leads the next
// frame, and the marker on the ignored packet closes nothing.
TEST_F(Framer, ShortFuAWithoutStartBitIsDropped) {
  EXPECT_EQ(feed(hostRtp(1, 0, kSps)), 0);
  EXPECT_EQ(feed(hostRtp(2, 0, Bytes{0x7c}, true)), 0);  // FU indicator only
  ASSERT_EQ(feed(hostRtp(3, 0, kIdr, true)), 1);
  EXPECT_EQ(frame(), annexB({kSps, kIdr}));
}

TEST_F(Framer, HeaderForms) {
  // Extension bit with one word: a 20-byte header.
  Bytes p = hostRtp(1, 0, Bytes{0xBE, 0xDE, 0x00, 0x01, 1, 2, 3, 4});
  // Sets the X bit by hand, so the first 8 payload bytes become the extension: 12 + 4 + 4 = 20
  // bytes of header.
  p[0] |= 0x10;
  p.insert(p.end(), kIdr.begin(), kIdr.end());
  p[1] |= 0x80;
  ASSERT_EQ(feed(p), 1);
  EXPECT_EQ(frame(), annexB({kIdr}));
  // Exactly 12 bytes, or a header longer than the packet.
  EXPECT_EQ(feed(hostRtp(2, 0, {}, true)), -1);
  Bytes longExt = hostRtp(3, 0, Bytes{0xBE, 0xDE, 0xFF, 0xFF, 0x65});
  // The extension claims 0xFFFF words, 262140 bytes, in a packet with 5 bytes after the fixed
  // header.
  longExt[0] |= 0x10;
  EXPECT_EQ(feed(longExt), -1);
}

// A change of SSRC does not split the unit. Unlike the held sets of a single source, the frame
// keeps the first packet's timestamp, 100, instead of taking the 200 of the slice.
TEST_F(Framer, ForeignSsrcIsFramedButKeepsTheTimestamp) {
  EXPECT_EQ(feed(hostRtp(1, 100, kSps, false, 0x1111)), 0);
  ASSERT_EQ(feed(hostRtp(2, 200, kIdr, true, 0x2222)), 1);
  EXPECT_EQ(frame(), annexB({kSps, kIdr}));
  EXPECT_EQ(frame_.timestamp, 100u);
}

TEST_F(Framer, GrowsAndReturnsThePointerIntoTheNewBuffer) {
  uint16_t seq = 0;
  Bytes nal = {0x65};
  nal.resize(600000, 0x5A);
  // The 599999 body bytes are cut in steps of 1000, so the last of the 600 fragments has 999.
  auto parts = fuA(nal, 600);
  for (size_t i = 0; i + 1 < parts.size(); ++i) ASSERT_EQ(feed(hostRtp(seq++, 0, parts[i])), 0);
  ASSERT_EQ(feed(hostRtp(seq++, 0, parts.back(), true)), 1);
  EXPECT_GT(h_->ctx->capacity, kVideoUnframingInitialCapacity);
  EXPECT_EQ(frame_.data, h_->frameBuffer);
  EXPECT_EQ(frame(), annexB({nal}));
}

// Each STAP-A unit takes 2 bytes on the wire and 4 in the frame: a packet of many tiny
// units arriving just below the capacity must not write past the buffer.
TEST_F(Framer, TinyStapAUnitsNearTheCapacityStayInsideTheBuffer) {
  uint16_t seq = 0;
  Bytes nal = {0x65};
  // Leaves about 2100 bytes of room. The loop below packs 659 one-byte units into 1978 bytes of
  // payload, but they need 659 * 5 = 3295 bytes in the frame.
  nal.resize(kVideoUnframingInitialCapacity - 2100, 0x33);
  auto parts = fuA(nal, 400);
  for (const auto& f : parts) ASSERT_EQ(feed(hostRtp(seq++, 0, f)), 0);
  Bytes stap = {0x78};
  std::vector<Bytes> tiny;
  while (stap.size() + 3 <= 1980) {
    stap.insert(stap.end(), {0x00, 0x01, 0x06});  // one-byte SEI units
    tiny.push_back(Bytes{0x06});
  }
  ASSERT_EQ(feed(hostRtp(seq++, 0, stap, true)), 1);
  std::vector<Bytes> want = {nal};
  want.insert(want.end(), tiny.begin(), tiny.end());
  EXPECT_EQ(splitAnnexB(frame_.data, frame_.length), want);
}

// Each 1400-byte fragment carries 1398 body bytes after its two header bytes, and none has an end
// bit or marker. The loop bound lies 200000 bytes beyond the limit, so the refusal must come
// inside it; afterwards a single NAL unit must come out alone.
TEST_F(Framer, AnAccessUnitThatNeverEndsIsCappedAndDropped) {
  uint16_t seq = 0;
  Bytes fragment = {0x7c, 0x85};
  fragment.resize(1400, 0x11);
  int refused = 0;
  for (uint32_t written = 0; written < kH264MaxFrameBufferSize + 200000; written += 1398) {
    int r = feed(hostRtp(seq++, 0, fragment));
    fragment[1] = 0x05;  // middles after the start
    if (r == -1) {
      ++refused;
      break;
    }
    ASSERT_EQ(r, 0);
  }
  EXPECT_EQ(refused, 1);
  EXPECT_LE(h_->ctx->capacity, kH264MaxFrameBufferSize);
  ASSERT_EQ(feed(hostRtp(seq++, 0, kIdr, true)), 1);
  EXPECT_EQ(frame(), annexB({kIdr}));
}

// Types 25, 26, 27 and 29 give 0 even with the marker set: they are skipped, not reported as
// errors.
TEST_F(Framer, UnsupportedAggregationIsIgnored) {
  for (uint8_t type : {25, 26, 27, 29}) {
    Bytes p = {static_cast<uint8_t>(0x60 | type), 0, 3, 1, 2, 3};
    EXPECT_EQ(feed(hostRtp(type, 0, p, true)), 0) << int(type);
  }
}

class H265Framer : public Framer {
 protected:
  int kind() const override { return kVideoUnframingH265; }
};

// H.265 has a two-byte NAL header with the type in bits 1 to 6 of the first byte: 0x40 is 32, 0x42
// is 33, 0x44 is 34 and 0x26 is 19.
const Bytes kVps265 = {0x40, 0x01, 0x0c, 0x01, 0xff};
const Bytes kSps265 = {0x42, 0x01, 0x01, 0x01, 0x60};
const Bytes kPps265 = {0x44, 0x01, 0xc1, 0x72, 0xb4};
const Bytes kIdr265 = {0x26, 0x01, 0xaf, 0x06, 0xb8, 0x63};

Bytes ap265(std::initializer_list<Bytes> nals) {
  Bytes out = {0x60, 0x01};
  for (const auto& n : nals) {
    out.push_back(static_cast<uint8_t>(n.size() >> 8));
    out.push_back(static_cast<uint8_t>(n.size()));
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

// An FU of the NAL unit's body from `at`, `n` bytes, with the given start/end bits.
Bytes fu265(const Bytes& nal, size_t at, size_t n, uint8_t bits) {
  // Type 49 replaces the NAL type, which moves to the third byte: 0x26 gives 0x62, and with the
  // start bit the FU header is 0x80 | 19 = 0x93. `at` must be at least 2, as the NAL header is not
  // part of the body.
  Bytes f = {static_cast<uint8_t>((nal[0] & 0x81) | (49 << 1)), nal[1],
             static_cast<uint8_t>(bits | ((nal[0] >> 1) & 0x3F))};
  f.insert(f.end(), nal.begin() + at, nal.begin() + at + n);
  return f;
}

TEST_F(H265Framer, AggregatedParameterSetsGoInFrontOfTheNextPicture) {
  EXPECT_EQ(feed(hostRtp(1, 0, ap265({kVps265, kSps265, kPps265}), true)), 0);
  ASSERT_EQ(feed(hostRtp(2, 3000, kIdr265, true)), 1);
  EXPECT_EQ(frame(), annexB({kVps265, kSps265, kPps265, kIdr265}));
}

TEST_F(H265Framer, FragmentsAreRebuiltWithTheirNalHeader) {
  Bytes nal = kIdr265;
  for (int i = 0; i < 200; ++i) nal.push_back(static_cast<uint8_t>(i * 5 + 1));
  EXPECT_EQ(feed(hostRtp(1, 0, fu265(nal, 2, 70, 0x80))), 0);
  EXPECT_EQ(feed(hostRtp(2, 0, fu265(nal, 72, 70, 0x00))), 0);
  ASSERT_EQ(feed(hostRtp(3, 0, fu265(nal, 142, nal.size() - 142, 0x40), true)), 1);
  EXPECT_EQ(frame(), annexB({nal}));
  // A fragment that is both first and last is the whole unit.
  ASSERT_EQ(feed(hostRtp(4, 0, fu265(kIdr265, 2, kIdr265.size() - 2, 0xC0), true)), 1);
  EXPECT_EQ(frame(), annexB({kIdr265}));
}

// Here a refusal also throws away the held kVps265, unlike the H.264 one-byte FU-A, which leaves
// held data alone. Each case gets a fresh handle, so sequence numbers can start again at 1.
TEST_F(H265Framer, PayloadsTheDepacketiserRefusesDropThePartialUnit) {
  const Bytes badAp = {0x60, 0x01, 0x00, 0x09, 0x40, 0x01};  // a 9-byte unit in 2 bytes
  const Bytes shortSingle = {0x26, 0x01, 0xaf, 0x06};
  const Bytes shortFu = {0x62, 0x01};
  for (const Bytes& refused : {badAp, shortSingle, shortFu}) {
    VideoUnframingDestroy(&h_);
    ASSERT_EQ(VideoUnframingInit(&h_, kind()), 1);
    EXPECT_EQ(feed(hostRtp(1, 0, kVps265)), 0);
    EXPECT_EQ(feed(hostRtp(2, 0, refused, true)), -1) << refused.size();
    ASSERT_EQ(feed(hostRtp(3, 0, kIdr265, true)), 1);
    EXPECT_EQ(frame(), annexB({kIdr265})) << refused.size();
  }
}

TEST(H264HasOnlyParameterSets, Cases) {
  EXPECT_TRUE(h264HasOnlyParameterSets(nullptr, 0));
  Bytes ps = annexB({kSps, kPps});
  EXPECT_TRUE(h264HasOnlyParameterSets(ps.data(), static_cast<uint32_t>(ps.size())));
  Bytes withSlice = annexB({kSps, kIdr});
  EXPECT_FALSE(h264HasOnlyParameterSets(withSlice.data(), static_cast<uint32_t>(withSlice.size())));
}

// An Exp-Golomb code has n zeros, then n + 1 bits holding the value plus one: 0x28 starts 00101,
// so 5 - 1 = 4.
TEST(BitCursor, ReadUeCodes) {
  struct Case {
    Bytes bits;
    uint32_t value;
  } cases[] = {
      {{0x80}, 0}, {{0x40}, 1}, {{0x60}, 2}, {{0x20}, 3}, {{0x28}, 4}, {{0x00, 0x80}, 255},
  };
  for (const auto& c : cases) {
    BitCursor cursor(c.bits.data(), c.bits.size());
    EXPECT_EQ(cursor.readUe(), c.value);
  }
  // Codes that run past the data end as "invalid", never a read past it.
  Bytes zeros = {0x00, 0x00};
  BitCursor cursor(zeros.data(), zeros.size());
  EXPECT_EQ(cursor.readUe(), 0xFFFFFFFFu);
}

// peek() must leave the position alone: 4 bits are consumed after it, then 4 + 8 + 1 = 13.
TEST(BitCursor, PeekSpansBytesAndSkipCounts) {
  Bytes b = {0x0F, 0xF0};
  BitCursor cursor(b.data(), b.size());
  cursor.skip(4);
  EXPECT_EQ(cursor.peek(8), 0xFFu);
  EXPECT_EQ(cursor.consumed(), 4u);
  EXPECT_EQ(cursor.readBits(8), 0xFFu);
  EXPECT_EQ(cursor.readBit(), 0u);
  EXPECT_EQ(cursor.consumed(), 13u);
}

}  // namespace
