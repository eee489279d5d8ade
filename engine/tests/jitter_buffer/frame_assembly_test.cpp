// Packets into frames: ordering, start codes, aggregation packets, limits and the
// timestamp shifts of marked parameter sets.
#include <gtest/gtest.h>

#include <vector>

#include "core/media/jitter_buffer/vcm_frame_buffer.h"
#include "packet_maker.h"

using namespace jb_test;

namespace {

// Copies Length() bytes, the data written so far, and not Size(), which is the capacity.
std::vector<uint8_t> FrameBytes(const VCMFrameBuffer& f) {
  return std::vector<uint8_t>(f.Buffer(), f.Buffer() + f.Length());
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The Annex B start code; each one adds 4 to the expected lengths below.
const std::vector<uint8_t> kStartCode{0, 0, 0, 1};

// Time, error mode and context are fixed, so a result depends only on the packet and on what the
// frame already holds.
VCMInsertResult Insert(VCMFrameBuffer& frame, const OwnedPacket& p) {
  return frame.InsertPacket(p.packet(), 100, kNoErrors, FrameInsertContext());
}

}  // namespace

TEST(FrameAssembly, OutOfOrderFragmentsGiveAnnexBStream) {
  // 101 starts the NAL unit, 103 ends it; 102 arrives last and moves 103 forward.
  const auto p101 = Make({.seq = 101, .first = true, .marker = false}, Payload(100, 0x65));
  // The three payloads use different fill bytes, so a fragment written to the wrong place shows up
  // in the byte comparison.
  const auto p102 = Make({.seq = 102, .first = false, .marker = false}, Payload(50, 0xA2));
  const auto p103 = Make({.seq = 103, .first = false, .marker = true}, Payload(30, 0xA3));
  VCMFrameBuffer frame;
  EXPECT_EQ(kIncomplete, Insert(frame, p101));
  EXPECT_EQ(kIncomplete, Insert(frame, p103));
  // The first and the marked packet are both present, yet the missing 102 keeps the frame
  // incomplete.
  EXPECT_EQ(kStateIncomplete, frame.GetState());
  EXPECT_EQ(kCompleteSession, Insert(frame, p102));
  EXPECT_EQ(kStateComplete, frame.GetState());
  EXPECT_EQ(Concat({kStartCode, p101.payload, p102.payload, p103.payload}), FrameBytes(frame));
  EXPECT_EQ(101, frame.LowSequenceNumber());
  EXPECT_EQ(103, frame.HighSequenceNumber());

  // A second copy of 102 is a duplicate; an empty 104 only widens the empty range.
  EXPECT_EQ(kDuplicatePacket, Insert(frame, p102));
  const auto empty104 = Make({.seq = 104, .first = false, .marker = false}, {});
  Insert(frame, empty104);
  EXPECT_EQ(104, frame.HighSequenceNumber());
  // Neither the duplicate nor the empty packet added bytes: the length stays at 184, with one
  // start code for the single NAL unit.
  EXPECT_EQ(4u + 100u + 50u + 30u, frame.Length());
}

TEST(FrameAssembly, GapKeepsFrameIncompleteUntilFilled) {
  const auto p5 = Make({.seq = 5, .first = true, .marker = false}, Payload(10, 0x41));
  const auto p6 = Make({.seq = 6, .first = false, .marker = false}, Payload(10, 0x42));
  const auto p7 = Make({.seq = 7, .first = false, .marker = true}, Payload(10, 0x43));
  VCMFrameBuffer frame;
  Insert(frame, p5);
  EXPECT_EQ(kIncomplete, Insert(frame, p7));
  EXPECT_FALSE(frame.IsSessionComplete());
  EXPECT_EQ(kCompleteSession, Insert(frame, p6));
}

TEST(FrameAssembly, StapAExpandsIntoUnits) {
  struct Case {
    bool first;
    size_t expected;
  };
  // The two-byte length before each unit is dropped. A packet that begins a NAL unit gets a start
  // code before every unit, 4 + 20 + 4 + 8 = 36 bytes; otherwise the units are joined bare, 20 + 8
  // = 28.
  for (const Case c : {Case{true, 4 + 20 + 4 + 8}, Case{false, 20 + 8}}) {
    SCOPED_TRACE(c.first);
    const auto unitA = Payload(20, 0x67);
    const auto unitB = Payload(8, 0x68);
    const auto p =
        Make({.seq = 1, .first = c.first, .marker = true, .kind = kH264StapA}, StapA({unitA, unitB}));
    VCMFrameBuffer frame;
    Insert(frame, p);
    ASSERT_EQ(c.expected, frame.Length());
    const auto expected = c.first ? Concat({kStartCode, unitA, kStartCode, unitB}) : Concat({unitA, unitB});
    EXPECT_EQ(expected, FrameBytes(frame));
  }
}

TEST(FrameAssembly, StapAWithLengthBeyondPayloadStopsAtTheEnd) {
  auto payload = StapA({Payload(4, 0x67)});
  payload.push_back(0x7F);  // a length field that claims far more than is left
  payload.push_back(0xFF);
  payload.push_back(0x01);
  // The false length reads 0x7FFF, or 32767, with one byte left. Expansion ends there and keeps
  // the unit before it: 4 bytes of start code and 4 of payload.
  const auto p = Make({.seq = 1, .first = true, .marker = true, .kind = kH264StapA}, payload);
  VCMFrameBuffer frame;
  Insert(frame, p);
  EXPECT_EQ(8u, frame.Length());
}

TEST(FrameAssembly, CapacityGrowsInStepsAndRefusesBeyondFourMillion) {
  // H.265 packets that do not start a NAL unit: no start code, no padding.
  auto h265 = [](uint16_t seq, size_t size) {
    return Make({.seq = seq, .first = false, .marker = false, .codec = kRtpVideoH265}, Payload(size, 0x11));
  };
  VCMFrameBuffer frame;
  // Asking for the capacity does not change the frame: the second question still starts from an
  // empty one.
  EXPECT_EQ(30000u, frame.CapacityAfterInsert(h265(1, 1400).packet()));
  EXPECT_EQ(30000u, frame.CapacityAfterInsert(h265(1, 30000).packet()));
  Insert(frame, h265(1, 1400));
  ASSERT_EQ(30000u, frame.Size());
  // 1400 + 28600 needs exactly the 30000 already held, and the buffer still grows by a step.
  EXPECT_EQ(60000u, frame.CapacityAfterInsert(h265(2, 30000 - 1400).packet()));
  // The 60001 bytes needed round up to three steps of 30000, and these are added to the 30000
  // held, which gives 120000.
  EXPECT_EQ(120000u, frame.CapacityAfterInsert(h265(2, 60001 - 1400).packet()));

  const auto huge = h265(3, 4000001);
  VCMFrameBuffer big;
  // The refusal happens before anything is stored, so both the length and the packet count remain
  // 0.
  EXPECT_EQ(kSizeError, Insert(big, huge));
  EXPECT_EQ(0u, big.Length());
  EXPECT_EQ(0, big.NumPackets());
}

TEST(FrameAssembly, PacketLimitPerFrame) {
  VCMFrameBuffer frame;
  // Numbers 0 to 1399 make 1400 accepted packets of one byte each. The next is refused by the
  // count alone, as the frame is far below its size limit.
  for (uint16_t i = 0; i < 1400; ++i) {
    ASSERT_GT(Insert(frame, Make({.seq = i, .first = false, .marker = false}, Payload(1, 0x11))), 0) << i;
  }
  EXPECT_EQ(kSizeError,
            Insert(frame, Make({.seq = 1400, .first = false, .marker = false}, Payload(1, 0x11))));
}

TEST(FrameAssembly, TimestampAdjustments) {
  struct Case {
    const char* name;
    RtpVideoCodec codec;
    uint32_t timestamp;
    bool marker;
    uint8_t naluType;
    int32_t spsId;
    int32_t ppsId;
    uint32_t expected;
  };
  // A marked SPS moves back by 2 and a marked PPS by 1, so an SPS, a PPS and a picture all sent at
  // 9000 become 8998, 8999 and 9000, distinct and in decoding order. Without a marker, or with
  // both ids at -1, the timestamp stays. The subtraction is unsigned, so 1 - 2 wraps to
  // 0xFFFFFFFF.
  const Case cases[] = {
      {"zero becomes two", kRtpVideoH264, 0, true, 5, -1, -1, 2},
      {"marked SPS", kRtpVideoH264, 9000, true, 7, 0, -1, 8998},
      {"marked PPS", kRtpVideoH264, 9000, true, 8, 0, 1, 8999},
      {"unmarked SPS keeps its timestamp", kRtpVideoH264, 9000, false, 7, 0, -1, 9000},
      {"SPS with unknown ids", kRtpVideoH264, 9000, true, 7, -1, -1, 9000},
      {"marked SPS across the wrap", kRtpVideoH264, 1, true, 7, 0, -1, 0xFFFFFFFF},
      {"H.265 never moves", kRtpVideoH265, 9000, true, 7, 0, -1, 9000},
      {"H.265 zero becomes two", kRtpVideoH265, 0, true, 32, -1, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = Make({.seq = 1, .timestamp = c.timestamp, .first = true, .marker = c.marker, .codec = c.codec},
                  Payload(10, 0x67));
    // The records are set before packet() is called, because packet() works out the adjusted
    // timestamp from the header as it then stands.
    p.header.video.codec_header.nalus[0] = H264NaluRecord{c.naluType, c.spsId, c.ppsId, 0, 10};
    p.header.video.codec_header.nalus_length = 1;
    EXPECT_EQ(c.expected, p.packet().timestamp);
  }
}

TEST(FrameAssembly, CompletenessAndCodecFromTheVideoHeader) {
  struct Case {
    bool first, marker;
    VCMNaluCompleteness completeness;
  };
  for (const Case c : {Case{true, true, kNaluComplete}, Case{true, false, kNaluStart},
                       Case{false, true, kNaluEnd}, Case{false, false, kNaluIncomplete}}) {
    const auto p = Make({.seq = 1, .first = c.first, .marker = c.marker}, Payload(3, 1)).packet();
    EXPECT_EQ(c.completeness, p.completeNALU);
    // The start code depends on the first flag alone; the marker affects only the completeness.
    EXPECT_EQ(c.first, p.insertStartCode);
    EXPECT_EQ(kVCMCodecH264, p.codec);
  }
  auto other = Make({.seq = 1, .codec = kRtpVideoNone}, Payload(3, 1));
  EXPECT_EQ(kVCMCodecUnknown, other.packet().codec);
  EXPECT_FALSE(other.packet().insertStartCode);
}

TEST(FrameAssembly, HandOffTrimsNalUnitsWithoutBeginning) {
  // 10 and 11 are the tail of a fragmented unit whose start was lost; 12 is whole.
  const auto p10 = Make({.seq = 10, .first = false, .marker = false}, Payload(7, 0xB0));
  const auto p11 = Make({.seq = 11, .first = false, .marker = true}, Payload(5, 0xB1));
  const auto p12 = Make({.seq = 12, .first = true, .marker = true}, Payload(9, 0x41));
  VCMFrameBuffer frame;
  // Inserted before 10 and 11 although it follows them in sequence. The frame orders packets by
  // number, so the headless tail ends up in front of this unit.
  Insert(frame, p12);
  Insert(frame, p10);
  Insert(frame, p11);
  frame.PrepareForHandOff(false);
  // The 7 + 5 bytes of the tail are gone and the whole unit now begins the buffer, 4 + 9 = 13
  // bytes. MissingFrame keeps the knowledge that something was lost.
  EXPECT_EQ(Concat({kStartCode, p12.payload}), FrameBytes(frame));
  EXPECT_TRUE(frame.MissingFrame());
}

TEST(FrameAssembly, ResetKeepsCapacity) {
  VCMFrameBuffer frame;
  Insert(frame, Make({.seq = 1}, Payload(100, 0x41)));
  const size_t capacity = frame.Size();
  frame.Reset();
  // The buffer is kept, so a reused frame can take data up to the same size without allocating
  // again, while length, state and render time return to their empty values.
  EXPECT_EQ(capacity, frame.Size());
  EXPECT_EQ(0u, frame.Length());
  EXPECT_EQ(kStateEmpty, frame.GetState());
  EXPECT_EQ(-1, frame.RenderTimeMs());
}
