// What counts as old and what continues the stream after the last handed-on frame.
#include "core/media/jitter_buffer/decoding_state.h"

#include <gtest/gtest.h>

#include "core/media/jitter_buffer/vcm_frame_buffer.h"
#include "packet_maker.h"

using namespace jb_test;

namespace {

// A complete single-packet frame.
struct Frame {
  OwnedPacket packet;
  VCMFrameBuffer frame;
  // First and marker are both set, so one packet opens and closes the frame and a single insert
  // completes it.
  Frame(uint16_t seq, uint32_t timestamp, VideoFrameType type)
      : packet(Make({seq, timestamp, true, true, type}, Payload(10, 0x41))) {
    frame.InsertPacket(packet.packet(), 0, kNoErrors, FrameInsertContext());
  }
};

}  // namespace

TEST(DecodingState, OldPacketsAcrossTheWrap) {
  struct Case {
    uint32_t last;
    uint32_t timestamp;
    bool old;
  };
  // Timestamps are compared modulo 2^32. 0xFFFFFFFF is 0x7FFFFFFF ahead of 0x80000000 and so
  // newer; 0x100 is 0x200 ahead of 0xFFFFFF00 across the wrap. Timestamp 0 leaves packet() as 2,
  // which is 0x7FFFFFFE behind 0x80000000 and so old. An equal timestamp is not old, since more
  // packets of the same frame may follow.
  const Case cases[] = {{1000, 1000, false},
                        {1000, 999, true},
                        {1000, 1001, false},
                        {0x80000000, 0, true},
                        {0x80000000, 0xFFFFFFFF, false},
                        {0xFFFFFF00, 0x100, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timestamp);
    VCMDecodingState state;
    Frame last(100, c.last, kVideoFrameKey);
    state.Advance(&last.frame);
    // The sequence number is the next one in every row, so only the timestamp can decide the
    // result.
    const auto p = Make({.seq = 101, .timestamp = c.timestamp}, Payload(5, 1));
    const VCMPacket packet = p.packet();
    EXPECT_EQ(c.old, state.IsOldPacket(&packet));
    Frame f(101, c.timestamp, kVideoFrameDelta);
    EXPECT_EQ(c.old, state.IsOldFrame(&f.frame));
  }
}

// Before the first Advance there is nothing to compare with: no packet is old, and of the two
// frames only the key frame may begin the stream.
TEST(DecodingState, InitialState) {
  VCMDecodingState state;
  Frame delta(5, 5000, kVideoFrameDelta);
  Frame key(9, 9000, kVideoFrameKey);
  const VCMPacket packet = Make({.seq = 1, .timestamp = 3}, Payload(5, 1)).packet();
  EXPECT_FALSE(state.IsOldPacket(&packet));
  EXPECT_FALSE(state.ContinuousFrame(&delta.frame));
  EXPECT_TRUE(state.ContinuousFrame(&key.frame));
}

TEST(DecodingState, ContinuityBySequenceNumber) {
  struct Case {
    uint16_t lastSeq;
    uint16_t nextSeq;
    VideoFrameType type;
    bool continuous;
  };
  // Sequence numbers are 16 bits wide, so 0 directly follows 65535, while 1 leaves 0 missing.
  // After 100, a delta frame at 103 lacks 101 and 102; a key frame there is accepted because it
  // does not depend on earlier frames.
  const Case cases[] = {{65535, 0, kVideoFrameDelta, true},
                        {65535, 1, kVideoFrameDelta, false},
                        {100, 101, kVideoFrameDelta, true},
                        {100, 103, kVideoFrameDelta, false},
                        {100, 103, kVideoFrameKey, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nextSeq);
    VCMDecodingState state;
    Frame last(c.lastSeq, 1000, kVideoFrameKey);
    state.Advance(&last.frame);
    Frame next(c.nextSeq, 2000, c.type);
    EXPECT_EQ(c.continuous, state.ContinuousFrame(&next.frame));
  }
}

TEST(DecodingState, AdvanceRecordsParameterSetsAndResetClears) {
  // The marker stays off because a marked parameter set gets a shifted timestamp, and the test
  // expects exactly 1000 below.
  auto p = Make({.seq = 1, .timestamp = 1000, .marker = false, .type = kVideoFrameKey, .kind = kH264StapA},
                StapA({Payload(4, 0x67), Payload(4, 0x68)}));
  // The offsets follow the STAP-A layout: one header byte and a two-byte length put the first unit
  // at 3; its 4 bytes and the next length put the second at 3 + 4 + 2 = 9.
  p.header.video.codec_header.nalus[0] = H264NaluRecord{7, 0, -1, 3, 4};
  p.header.video.codec_header.nalus[1] = H264NaluRecord{8, 0, 1, 9, 4};
  p.header.video.codec_header.nalus_length = 2;
  VCMFrameBuffer frame;
  frame.InsertPacket(p.packet(), 0, kNoErrors, FrameInsertContext());
  VCMDecodingState state;
  state.Advance(&frame);
  EXPECT_EQ(std::set<int>{0}, state.SpsIds());
  // The map leads from a PPS id to the SPS id it refers to, here 1 to 0.
  EXPECT_EQ((std::map<int, int>{{1, 0}}), state.PpsIds());
  EXPECT_FALSE(state.in_initial_state());
  EXPECT_EQ(1000u, state.time_stamp());

  VCMDecodingState copy;
  copy.CopyFrom(state);
  EXPECT_EQ(state.PpsIds(), copy.PpsIds());
  // Reset forgets the parameter sets as well as the position, so the copy had to be compared
  // before it.
  state.Reset();
  EXPECT_TRUE(state.SpsIds().empty());
  EXPECT_TRUE(state.PpsIds().empty());
  EXPECT_TRUE(state.in_initial_state());
}

TEST(DecodingState, ParameterSetIdsBeyondTheirRangesAreNotRecorded) {
  struct Case {
    H264NaluRecord nalu;
    std::set<int> sps;
    std::map<int, int> pps;
  };
  // {type, SPS id, PPS id, offset, size}: the highest ids kept, and one beyond each.
  const Case cases[] = {
      {{7, 31, -1, 0, 4}, {31}, {}},         {{7, 32, -1, 0, 4}, {}, {}}, {{7, 1 << 20, -1, 0, 4}, {}, {}},
      {{8, 31, 255, 0, 4}, {}, {{255, 31}}}, {{8, 0, 256, 0, 4}, {}, {}}, {{8, 32, 0, 0, 4}, {}, {}},
      {{8, 0, 1 << 20, 0, 4}, {}, {}},
  };
  // SPS ids are kept from 0 to 31 and PPS ids from 0 to 255. A PPS is also dropped when the SPS id
  // it names is out of range, as with {8, 32, 0}, but it is kept when that SPS was never recorded,
  // as with {8, 31, 255}.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.nalu.type) << " sps " << c.nalu.sps_id << " pps "
                                    << c.nalu.pps_id);
    auto p = Make({.seq = 1, .timestamp = 1000, .type = kVideoFrameKey},
                  Payload(4, c.nalu.type == 7 ? 0x67 : 0x68));
    p.header.video.codec_header.nalus[0] = c.nalu;
    p.header.video.codec_header.nalus_length = 1;
    VCMFrameBuffer frame;
    frame.InsertPacket(p.packet(), 0, kNoErrors, FrameInsertContext());
    VCMDecodingState state;
    state.Advance(&frame);
    EXPECT_EQ(c.sps, state.SpsIds());
    EXPECT_EQ(c.pps, state.PpsIds());
  }
}

TEST(DecodingState, SkipEmptyFrame) {
  VCMDecodingState state;
  VCMFrameBuffer empty;
  const auto e = Make({.seq = 11, .timestamp = 2000}, {});
  empty.InsertPacket(e.packet(), 0, kNoErrors, FrameInsertContext());
  // Nothing handed on yet: an empty packet is dropped without changing anything.
  EXPECT_TRUE(state.SkipEmptyFrame(&empty));
  EXPECT_TRUE(state.in_initial_state());

  Frame last(10, 1000, kVideoFrameKey);
  state.Advance(&last.frame);
  EXPECT_TRUE(state.SkipEmptyFrame(&empty));
  // The state takes over the position of the empty packet; otherwise a media packet 12 would look
  // like it followed a gap after 10.
  EXPECT_EQ(11, state.sequence_num());
  EXPECT_EQ(2000u, state.time_stamp());

  VCMFrameBuffer gap;
  const auto g = Make({.seq = 20, .timestamp = 3000}, {});
  gap.InsertPacket(g.packet(), 0, kNoErrors, FrameInsertContext());
  // The state stands at 11, so 12 to 19 are missing and an empty 20 must not hide that gap.
  EXPECT_FALSE(state.SkipEmptyFrame(&gap));
}
