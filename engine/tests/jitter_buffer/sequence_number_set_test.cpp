// The missing-number set keeps a strict order however far apart its numbers lie.
#include "core/media/jitter_buffer/sequence_number_set.h"

#include <gtest/gtest.h>

#include <vector>

TEST(SequenceNumberSet, NumbersSpanningMoreThanHalfTheCycleAreAllFound) {
  SequenceNumberSet set;
  // Each step is less than half the cycle, but together they go round it.
  const std::vector<uint16_t> numbers = {0, 20000, 40000, 60000, 14464, 34464, 54464, 8928};
  for (const uint16_t n : numbers) ASSERT_TRUE(set.Insert(n)) << n;
  EXPECT_EQ(numbers, set.ToVector());
  for (const uint16_t n : numbers) EXPECT_TRUE(set.Contains(n)) << n;
  EXPECT_FALSE(set.Insert(40000));
  for (const uint16_t n : numbers) EXPECT_TRUE(set.Erase(n)) << n;
  EXPECT_TRUE(set.empty());
}

TEST(SequenceNumberSet, EraseUpToAcrossTheWrap) {
  struct Case {
    uint16_t upTo;
    std::vector<uint16_t> left;
  };
  const Case cases[] = {{65533, {65534, 65535, 0, 1}}, {65535, {0, 1}}, {0, {1}}, {1, {}}, {5, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.upTo);
    SequenceNumberSet set;
    for (const uint16_t n : {65534, 65535, 0, 1}) set.Insert(n);
    set.EraseUpTo(c.upTo);
    EXPECT_EQ(c.left, set.ToVector());
    if (!c.left.empty()) {
      EXPECT_EQ(c.left.front(), set.Oldest());
    }
  }
}
