// What a peer cannot make the jitter buffer do whatever it sends: spend time or memory in
// proportion to a sequence jump or to the parameter sets it named, hold more than its byte
// cap, stall on frames far ahead of the stream, or lose a frame to a cyclic key order.
#include <vector>

#include "../support/allocation_counter.h"
#include "jitter_buffer_fixture.h"

using namespace jb_test;
using test_support::AllocationCounter;

namespace {

class JitterBufferBounds : public JitterBufferFixture {
 protected:
  // Inserts and counts the heap allocations the insertion itself makes.
  VCMInsertResult InsertCounting(const OwnedPacket& p, size_t* allocations) {
    bool retransmitted = false;
    AllocationCounter counter;
    const VCMInsertResult result = jb.InsertPacket(p.packet(), &retransmitted);
    *allocations = counter.Count();
    return result;
  }

  // Real frames of two packets every 33 ms (3000 ticks), handed on as they complete, with the
  // NACK list read while each is half there.
  struct RealStream {
    uint16_t seq;
    uint32_t ts;
    int handedOn = 0;
    bool keyFrameRequested = false;
  };
  void Run(RealStream* s, int frames) {
    for (int i = 0; i < frames; ++i) {
      clock.AdvanceMs(33);
      s->ts += 3000;
      EXPECT_EQ(kIncomplete, Insert({++s->seq, s->ts, true, false})) << "seq " << s->seq;
      bool request = false;
      jb.GetNackList(&request);
      s->keyFrameRequested = s->keyFrameRequested || request;
      EXPECT_EQ(kCompleteSession, Insert({++s->seq, s->ts, false, true})) << "seq " << s->seq;
      if (HandOut() == s->ts) ++s->handedOn;
    }
  }
};

// Far fewer than one allocation per missing number of the jumps below.
constexpr size_t kFewAllocations = 64;
constexpr uint32_t kFarAhead = 1u << 30;

}  // namespace

// A jump beyond the list is taken once the packet after it continues from it: the one alone is
// refused and moves nothing.
TEST_F(JitterBufferBounds, SequenceJumpBeyondTheListDropsEverythingWithoutListingTheGap) {
  struct Case {
    uint16_t jump;
    VideoFrameType type;
    VCMInsertResult expected;
    size_t listed;  // missing numbers afterwards
  };
  const Case cases[] = {
      {500, kVideoFrameDelta, kIncomplete, 500},      // 499 more missing: 500 in all, still within the list
      {501, kVideoFrameDelta, kFlushIndicator, 0},    // one more: the list overflows
      {502, kVideoFrameDelta, kFlushIndicator, 0},    // the gap alone overflows it
      {32767, kVideoFrameDelta, kFlushIndicator, 0},  // half the cycle ahead
      {32767, kVideoFrameKey, kIncomplete, 0},        // a key-frame packet keeps its own result
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "jump " << c.jump << " type " << c.type);
    jb.Flush();
    NackOn();
    ASSERT_EQ(kCompleteSession, InsertFrame(1000, 3000, kVideoFrameKey));
    ASSERT_EQ(3000u, HandOut());
    // One number missing and a frame queued in front of the jump.
    ASSERT_EQ(kIncomplete, Insert({1002, 6000, true, false}));
    uint16_t seq = static_cast<uint16_t>(1002 + c.jump);
    if (c.jump > 501) {
      EXPECT_EQ(kOldPacket, Insert({seq, 9000, true, false, c.type}));
      EXPECT_EQ((std::vector<uint16_t>{1001}), jb.MissingSequenceNumbers());
      ++seq;
    }
    const OwnedPacket jumped = Make({seq, 9000, true, false, c.type}, Payload(20, 0x41));
    size_t allocations = 0;
    EXPECT_EQ(c.expected, InsertCounting(jumped, &allocations));
    EXPECT_EQ(c.listed, jb.MissingSequenceNumbers().size());
    if (c.jump > 1000) {
      EXPECT_LT(allocations, kFewAllocations);
    }
  }
  // The stream goes on from the jump as from a fresh start.
  EXPECT_EQ(kCompleteSession,
            Insert({static_cast<uint16_t>(1002 + 32769), 9000, false, true, kVideoFrameKey}));
  EXPECT_EQ(9000u, HandOut());
  EXPECT_EQ(kCompleteSession, InsertFrame(static_cast<uint16_t>(1002 + 32770), 12000));
  EXPECT_EQ(12000u, HandOut());
}

TEST_F(JitterBufferBounds, LookAheadDoesNotCopyRecordedParameterSets) {
  NackOn();
  // Hand on key frames that name every PPS id there is, ten per packet.
  uint16_t seq = 100;
  uint32_t ts = 3000;
  for (int first = 0; first <= VCMDecodingState::kMaxPpsId; first += 10, ++seq, ts += 3000) {
    auto p = Make({seq, ts, true, true, kVideoFrameKey}, Payload(12, 0x68));
    size_t n = 0;
    for (int id = first; id <= VCMDecodingState::kMaxPpsId && n < kMaxNalusPerPacket; ++id, ++n) {
      p.header.video.codec_header.nalus[n] = H264NaluRecord{8, id % 32, id, 0, 4};
    }
    p.header.video.codec_header.nalus_length = n;
    bool retransmitted = false;
    ASSERT_EQ(kCompleteSession, jb.InsertPacket(p.packet(), &retransmitted));
    ASSERT_NE(0u, HandOut());
  }
  struct Case {
    const char* name;
    uint16_t seqAhead;  // 1: continues the stream; more: a gap in front
  };
  for (const Case c : {Case{"continuous", 1}, Case{"after a gap", 3}}) {
    SCOPED_TRACE(c.name);
    const OwnedPacket next =
        Make({static_cast<uint16_t>(seq - 1 + c.seqAhead), ts, true, true}, Payload(20, 0x41));
    size_t allocations = 0;
    ASSERT_EQ(kCompleteSession, InsertCounting(next, &allocations));
    EXPECT_LT(allocations, kFewAllocations);
    seq = static_cast<uint16_t>(seq + c.seqAhead);
    ts += 3000;
  }
}

TEST_F(JitterBufferBounds, HeldBytesCountEachPacketsRecord) {
  for (const int packets : {1, 100, 1400}) {
    SCOPED_TRACE(packets);
    jb.Flush();
    const size_t before = jb.PoolBytes();
    for (int i = 0; i < packets; ++i) {
      ASSERT_EQ(kIncomplete, Insert({static_cast<uint16_t>(i), 3000, i == 0, false}, 1));
    }
    EXPECT_GE(jb.PoolBytes(), before + static_cast<size_t>(packets) * sizeof(VCMPacket));
  }
  jb.Flush();
  // The records go with the packets; the buffers keep their capacity.
  EXPECT_LT(jb.PoolBytes(), sizeof(VCMPacket) * 6 + 6 * VCMFrameBuffer::kCapacityStep);
}

TEST_F(JitterBufferBounds, TinyFragmentsReachTheByteCap) {
  // 300 frames of 460 one-byte fragments hold more than the cap through their records alone.
  const int framesToFill = VCMJitterBuffer::kMaxNumberOfFrames;
  const int fragments = 460;
  int flushes = 0;
  uint16_t seq = 0;
  for (int f = 0; f < framesToFill && flushes == 0; ++f) {
    for (int i = 0; i < fragments; ++i, ++seq) {
      const VCMInsertResult r = Insert({seq, 3000u + 100u * f, i == 0, false}, 1);
      ASSERT_LE(jb.PoolBytes(), VCMJitterBuffer::kMaxPoolBytes);
      if (r == kFlushIndicator) {
        ++flushes;
        break;
      }
      ASSERT_EQ(kIncomplete, r) << "frame " << f << " fragment " << i;
    }
  }
  EXPECT_EQ(1, flushes);
  // Flushed: the stream starts over with the next key frame.
  EXPECT_EQ(kCompleteSession, InsertFrame(seq, 900000, kVideoFrameKey));
  EXPECT_EQ(900000u, HandOut());
}

TEST_F(JitterBufferBounds, FarAheadKeyFragmentsAreRefusedWhileTheStreamFlows) {
  NackOn();
  ASSERT_EQ(kCompleteSession, InsertFrame(1, 3000, kVideoFrameKey));
  ASSERT_EQ(3000u, HandOut());
  RealStream real{1, 3000};
  for (int i = 0; i < 30; ++i) {
    // End fragments of an IDR far ahead, each with numbers of its own.
    EXPECT_EQ(kOldPacket, Insert({static_cast<uint16_t>(30000 + i), 3000 + kFarAhead + 3000u * i, false, true,
                                  kVideoFrameKey}));
  }
  // Past the 2 s after which a queued incomplete key frame would reset the stream.
  Run(&real, 100);
  EXPECT_EQ(100, real.handedOn);
  EXPECT_FALSE(real.keyFrameRequested);
}

TEST_F(JitterBufferBounds, FarAheadFramesQueuedBeforeTheStreamAreDroppedOnceItStarts) {
  NackOn();
  ASSERT_EQ(kIncomplete, Insert({30000, 3000 + kFarAhead, false, true, kVideoFrameKey}));
  ASSERT_EQ(kCompleteSession, InsertFrame(1, 3000, kVideoFrameKey));
  ASSERT_EQ(3000u, HandOut());
  RealStream real{1, 3000};
  Run(&real, 100);
  EXPECT_EQ(100, real.handedOn);
  EXPECT_FALSE(real.keyFrameRequested);
}

TEST_F(JitterBufferBounds, TimestampWindowFollowsTheTimePassed) {
  struct Case {
    const char* name;
    int64_t pauseMs;
    uint32_t lead;
    VCMInsertResult expected;
  };
  const Case cases[] = {
      {"a minute's pause, a minute ahead", 60000, 60000u * 90, kCompleteSession},
      {"no pause, the window's worth ahead", 0, 90u * VCMJitterBuffer::kMaxTimestampLeadMs, kCompleteSession},
      {"no pause, beyond the window", 0, 90u * VCMJitterBuffer::kMaxTimestampLeadMs + 1, kOldPacket},
      {"a second's pause, far ahead", 1000, kFarAhead, kOldPacket},
  };
  uint16_t seq = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jb.Flush();
    ASSERT_EQ(kCompleteSession, InsertFrame(seq, 3000, kVideoFrameKey));
    ASSERT_EQ(3000u, HandOut());
    clock.AdvanceMs(c.pauseMs);
    ++seq;
    EXPECT_EQ(c.expected, InsertFrame(seq, 3000 + c.lead));
    seq += 10;
  }
}

TEST_F(JitterBufferBounds, StreamThatMovedFarAheadIsTakenAfterTwoSeconds) {
  NackOn();
  ASSERT_EQ(kCompleteSession, InsertFrame(1, 3000, kVideoFrameKey));
  ASSERT_EQ(3000u, HandOut());
  // A restarted sender: new numbers, a timestamp base far ahead, nothing else arriving.
  uint16_t seq = 5000;
  uint32_t ts = 3000 + kFarAhead;
  VCMInsertResult r = kOldPacket;
  int64_t waitedMs = 0;
  for (; r == kOldPacket && waitedMs <= VCMJitterBuffer::kFarAheadResyncMs; waitedMs += 33) {
    clock.AdvanceMs(33);
    r = InsertFrame(seq++, ts += 3000);
  }
  EXPECT_EQ(kFlushIndicator, r);
  EXPECT_GE(waitedMs + 33, VCMJitterBuffer::kFarAheadResyncMs);
  EXPECT_EQ(kCompleteSession, InsertFrame(seq, ts += 3000, kVideoFrameKey));
  EXPECT_EQ(ts, HandOut());
}

TEST_F(JitterBufferBounds, FramesSpanningMoreThanHalfTheCycleAreAllFound) {
  NackOn(500, 900, 0);
  // Nothing handed on yet, so nothing is old: the frames may lie anywhere on the cycle.
  const uint32_t timestamps[] = {0x00000000, 0x60000000, 0xC0000000, 0x20000000, 0x80000000,
                                 0xE0000000, 0x40000000, 0xA0000000, 0x10000000, 0x90000000};
  uint16_t seq = 0;
  for (const uint32_t ts : timestamps) {
    ASSERT_EQ(kIncomplete, Insert({seq, ts, true, false})) << ts;
    seq = static_cast<uint16_t>(seq + 2);
  }
  seq = 1;
  for (const uint32_t ts : timestamps) {
    EXPECT_EQ(kCompleteSession, Insert({seq, ts, false, true})) << ts;
    seq = static_cast<uint16_t>(seq + 2);
  }
  EXPECT_TRUE(jb.MissingSequenceNumbers().empty());
}
