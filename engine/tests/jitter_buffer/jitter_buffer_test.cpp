// Frame lists, continuity, hand-out order, old packets and the limits of the pool.
#include "../support/log_capture.h"
#include "jitter_buffer_fixture.h"

using namespace jb_test;
using test_support::LogCapture;

using JitterBuffer = JitterBufferFixture;

// Frame 6000 spans numbers 2 and 3, and frame 9000 is number 4 alone. Completing 6000 with number
// 3 must also free 9000, so two hand-outs follow one insertion.
TEST_F(JitterBuffer, NonContinuousCompleteFrameIsPromotedLater) {
  ASSERT_EQ(kCompleteSession, InsertFrame(1, 3000, kVideoFrameKey));
  EXPECT_EQ(3000u, HandOut());
  EXPECT_EQ(kIncomplete, Insert({2, 6000, true, false}));
  // Complete but the frame before it is not: it waits in the incomplete list.
  EXPECT_EQ(kCompleteSession, InsertFrame(4, 9000));
  EXPECT_EQ(0u, HandOut());
  EXPECT_EQ(kCompleteSession, Insert({3, 6000, false, true}));
  EXPECT_EQ(6000u, HandOut());
  EXPECT_EQ(9000u, HandOut());
  EXPECT_EQ(0u, HandOut());
}

// In the first case both counters wrap between the second and third frame: numbers run 65534,
// 65535, 0, 1 and timestamps 0xFFFFE100, 0xFFFFF100, 0x100, 0x1100. In the second the timestamp
// crosses the half-way mark from 0x7FFFF000 to 0x80000000, where a plain signed comparison would
// misorder the frames.
TEST_F(JitterBuffer, OrderAndContinuityAcrossSequenceAndTimestampWraps) {
  struct Case {
    uint16_t firstSeq;
    uint32_t firstTs;
    uint32_t step;
  };
  for (const Case c :
       {Case{65534, 0xFFFFE100, 0x1000}, Case{65535, 0x7FFFF000, 0x1000}, Case{100, 1000, 3000}}) {
    SCOPED_TRACE(c.firstSeq);
    jb.Flush();
    ASSERT_EQ(kCompleteSession, InsertFrame(c.firstSeq, c.firstTs, kVideoFrameKey));
    // The later frames arrive in reverse order; they leave oldest first.
    for (int i = 3; i >= 1; --i) {
      EXPECT_EQ(kCompleteSession, InsertFrame(static_cast<uint16_t>(c.firstSeq + i), c.firstTs + i * c.step));
    }
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(c.firstTs + i * c.step, HandOut());
    EXPECT_EQ(0u, HandOut());
  }
}

// Three hundred packets in a row behind the last handed-on timestamp are merely refused; the next
// one with payload flushes. Each has its own number, 2 to 301, so none can be answered as a
// duplicate.
TEST_F(JitterBuffer, ConsecutiveOldPacketsFlush) {
  ASSERT_EQ(kCompleteSession, InsertFrame(1, 9000, kVideoFrameKey));
  ASSERT_EQ(9000u, HandOut());
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(kOldPacket, Insert({static_cast<uint16_t>(2 + i), 3000, true, true}, 10)) << i;
    if (i == 150) {
      // An old packet without payload is old too but neither counts nor breaks the run.
      EXPECT_EQ(kOldPacket, Insert({9999, 3000, true, true, kEmptyFrame}, 0));
    }
  }
  EXPECT_EQ(300u, jb.DiscardedPacketCount());
  EXPECT_EQ(kFlushIndicator, Insert({400, 3000, true, true}, 10));
  // Flushed: the stream starts over with the next key frame.
  EXPECT_EQ(kCompleteSession, InsertFrame(401, 12000, kVideoFrameKey));
  EXPECT_EQ(12000u, HandOut());
}

// A timestamp equal to the last handed-on one is not yet older: number 0 of frame 3000 is taken as
// incomplete and does not hold up frame 6000.
TEST_F(JitterBuffer, LatePacketOfTheHandedOnTimestampWaitsAndIsDroppedAsOld) {
  ASSERT_EQ(kCompleteSession, InsertFrame(1, 3000, kVideoFrameKey));
  ASSERT_EQ(3000u, HandOut());
  EXPECT_EQ(kIncomplete, Insert({0, 3000, false, false}));
  EXPECT_EQ(kCompleteSession, InsertFrame(2, 6000));
  EXPECT_EQ(6000u, HandOut());
  // Once a newer frame left, the late frame is old and a packet of it is refused.
  EXPECT_EQ(kOldPacket, Insert({65535, 3000, false, false}));
}

TEST_F(JitterBuffer, DuplicatePacket) {
  ASSERT_EQ(kIncomplete, Insert({1, 3000, true, false}));
  EXPECT_EQ(kDuplicatePacket, Insert({1, 3000, true, false}));
  EXPECT_EQ(1, jb.DuplicatedPacketCount());
  EXPECT_EQ(kCompleteSession, Insert({2, 3000, false, true, kVideoFrameKey}));
  EXPECT_EQ(3000u, HandOut());
}

TEST_F(JitterBuffer, FullPoolWithoutKeyFrameIsRefusedAndEmptied) {
  NackOn(500, 900, 0);
  for (int i = 0; i < VCMJitterBuffer::kMaxNumberOfFrames; ++i) {
    ASSERT_EQ(kIncomplete, Insert({static_cast<uint16_t>(i), 3000u + 100u * i, true, false})) << i;
  }
  EXPECT_EQ(VCMJitterBuffer::kMaxNumberOfFrames, jb.FramePoolSize());
  // Numbers 300 and 301 continue the sequence only while kMaxNumberOfFrames is 300; a different
  // limit needs these literals changed with it.
  EXPECT_EQ(kFlushIndicator, Insert({300, 3000u + 100u * 300, true, false}));
  EXPECT_TRUE(jb.MissingSequenceNumbers().empty());
  // The flush empties the frames but keeps them in the pool, so the pool size does not drop.
  EXPECT_EQ(VCMJitterBuffer::kMaxNumberOfFrames, jb.FramePoolSize());
  EXPECT_EQ(kCompleteSession, InsertFrame(301, 3000u + 100u * 301, kVideoFrameKey));
  EXPECT_EQ(3000u + 100u * 301, HandOut());
}

TEST_F(JitterBuffer, FullPoolDropsUpToAQueuedKeyFrame) {
  NackOn(500, 900, 0);
  const int keyAt = 100;
  for (int i = 0; i < VCMJitterBuffer::kMaxNumberOfFrames; ++i) {
    const VideoFrameType type = i == keyAt ? kVideoFrameKey : kVideoFrameDelta;
    ASSERT_GT(Insert({static_cast<uint16_t>(i), 3000u + 100u * i, true, false, type}), 0) << i;
  }
  // The same insertion gives kFlushIndicator in the test above. Here the key frame queued at 100
  // is a point to go on from, so the buffer makes room and takes the frame.
  EXPECT_EQ(kCompleteSession, InsertFrame(300, 3000u + 100u * 300));
}

TEST_F(JitterBuffer, ByteCapFlushesAndTheNextKeyFrameIsAccepted) {
  NackOn(500, 900, 0);
  const size_t frameBytes = 1900000;
  int refusedAt = -1;
  for (int i = 0; i < 60 && refusedAt < 0; ++i) {
    const VCMInsertResult r = Insert({static_cast<uint16_t>(i), 3000u + 3000u * i, true, false}, frameBytes);
    if (r == kFlushIndicator) refusedAt = i;
    ASSERT_LE(jb.PoolBytes(), VCMJitterBuffer::kMaxPoolBytes);
  }
  ASSERT_GT(refusedAt, 0);
  // A payload of 1,900,000 bytes is expected to take 1,920,000 of the cap. If N such frames fit,
  // they have indexes 0 to N - 1, so the first refused index is N, the whole quotient.
  EXPECT_EQ(static_cast<int>(VCMJitterBuffer::kMaxPoolBytes / 1920000), refusedAt);
  EXPECT_EQ(0u, jb.PoolBytes());
  EXPECT_EQ(0u, HandOut());
  EXPECT_EQ(kCompleteSession, Insert({200, 900000, true, true, kVideoFrameKey}, frameBytes));
  EXPECT_EQ(900000u, HandOut());
}

// The payloads add up to 190,000,000 bytes, but each frame is released before the next comes in,
// so what the pool holds must not add up.
TEST_F(JitterBuffer, LargeFramesHandedOutNeverHitTheByteCap) {
  for (int i = 0; i < 100; ++i) {
    const uint32_t ts = 3000u * (i + 1);
    ASSERT_EQ(kCompleteSession,
              Insert({static_cast<uint16_t>(i), ts, true, true, i == 0 ? kVideoFrameKey : kVideoFrameDelta},
                     1900000))
        << i;
    ASSERT_EQ(ts, HandOut());
  }
  EXPECT_LE(jb.PoolBytes(), VCMJitterBuffer::kMaxPoolBytes);
}

// At 90 ticks per millisecond 90,000 ticks are one second: a span of exactly that is still taken,
// one tick more flushes.
TEST_F(JitterBuffer, NackOffWaitsForKeyFrameWhenIncompleteSpanExceedsOneSecond) {
  ASSERT_EQ(kIncomplete, Insert({1, 3000, true, false}));
  EXPECT_EQ(kIncomplete, Insert({3, 3000 + 90000, true, false}));
  EXPECT_EQ(kFlushIndicator, Insert({5, 3000 + 90001, true, false}));
}

TEST_F(JitterBuffer, EmptyPacketsAreSkipped) {
  ASSERT_EQ(kCompleteSession, InsertFrame(1, 3000, kVideoFrameKey));
  ASSERT_EQ(3000u, HandOut());
  // Padding right after the last frame is dropped; the next frame stays continuous.
  EXPECT_EQ(kNoError, Insert({2, 4500, false, false, kEmptyFrame}, 0));
  // Number 3 follows directly only because the dropped padding moved the stream on to 2. Otherwise
  // the frame would wait for 2 and HandOut would give 0.
  EXPECT_EQ(kCompleteSession, InsertFrame(3, 6000));
  EXPECT_EQ(6000u, HandOut());
}

// In the second round the first packet is number 2000 after 1003. Had the flush kept the latest
// number, the 996 numbers from 1004 to 1999 would count as missing; instead only 2001 and 2002 do,
// once 2003 arrives.
TEST_F(JitterBuffer, FirstPacketAfterStartOrFlushOnlySeedsTheLatestNumber) {
  NackOn();
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(kIncomplete,
              Insert({static_cast<uint16_t>(1000 * (round + 1)), 3000u + 9000u * round, true, false}));
    EXPECT_TRUE(jb.MissingSequenceNumbers().empty());
    ASSERT_EQ(kIncomplete,
              Insert({static_cast<uint16_t>(1000 * (round + 1) + 3), 3000u + 9000u * round, false, false}));
    EXPECT_EQ(2u, jb.MissingSequenceNumbers().size());
    jb.Flush();
    EXPECT_TRUE(jb.MissingSequenceNumbers().empty());
  }
}

TEST_F(JitterBuffer, SlowFrameCompletionIsLogged) {
  LogCapture::instance().clear();
  ASSERT_EQ(kCompleteSession, InsertFrame(1, 3000, kVideoFrameKey));
  clock.AdvanceMs(150);
  ASSERT_EQ(kCompleteSession, InsertFrame(2, 6000));
  EXPECT_TRUE(LogCapture::instance().find(5, "complete a frame, take too long time").empty());
  clock.AdvanceMs(201);
  ASSERT_EQ(kCompleteSession, InsertFrame(3, 9000));
  // The logged 201 ms run from the completion of frame 2; measured from frame 1 they would be 351.
  EXPECT_EQ(1u, LogCapture::instance().find(5, "complete a frame, take too long time: 201 ms").size());
}
