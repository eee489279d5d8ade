/*
 * Checks how channel ids are handed out from three separate ranges chosen by index. Each range
 * keeps its own position, wraps at its end, and can step over ids that a caller's predicate
 * reports as live.
 */
#include "core/ovixcast/channel_id_allocator.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(ChannelIdAllocator, RangesStartAndWrap) {
  struct Case {
    int index;
    int first;
    int last;
  } cases[] = {{0, 1, 1000000}, {1, 1000001, 2000000}, {2, 5000000, 5999999}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    ChannelIdAllocator allocator;
    EXPECT_EQ(allocator.next(c.index), c.first);
    EXPECT_EQ(allocator.next(c.index), c.first + 1);
    int id = 0;
    // Two ids are already taken, so the loop starts at first + 2 and ends exactly on last; the
    // next call must wrap.
    for (int i = c.first + 2; i <= c.last; ++i) id = allocator.next(c.index);
    EXPECT_EQ(id, c.last);
    EXPECT_EQ(allocator.next(c.index), c.first);
  }
}

TEST(ChannelIdAllocator, RangesAreIndependentAndOthersRefused) {
  ChannelIdAllocator allocator;
  EXPECT_EQ(allocator.next(0), 1);
  EXPECT_EQ(allocator.next(2), 5000000);
  EXPECT_EQ(allocator.next(0), 2);
  EXPECT_EQ(allocator.next(3), -1);
  EXPECT_EQ(allocator.next(-1), -1);
  EXPECT_EQ(allocator.next(2), 5000001);
}

TEST(ChannelIdAllocator, SkipsIdsStillLiveAfterAWrap) {
  ChannelIdAllocator allocator;
  std::set<int> live = {5000000, 5000001, 5000003};
  auto isLive = [&live](int id) { return live.count(id) != 0; };
  EXPECT_EQ(allocator.next(2, isLive), 5000002);
  EXPECT_EQ(allocator.next(2, isLive), 5000004);
  // Runs without the predicate up to the last id, so the next call starts again at 5000000.
  for (int i = 5000005; i <= 5999999; ++i) allocator.next(2);
  EXPECT_EQ(allocator.next(2, isLive), 5000002);  // wrapped, past the live 5000000 and 5000001
}

TEST(ChannelIdAllocator, AllLiveGivesMinusOne) {
  ChannelIdAllocator allocator;
  // The search must give up after one full turn instead of looping forever.
  EXPECT_EQ(allocator.next(1, [](int) { return true; }), -1);
  EXPECT_EQ(allocator.next(1), 1000001);  // one full turn later the range is where it started
}

TEST(ChannelIdAllocator, InstanceIsOneObject) {
  EXPECT_EQ(&ChannelIdAllocator::instance(), &ChannelIdAllocator::instance());
}

}  // namespace
