/*
 * Checks the generator with fixed seeds, so each run draws the same numbers. One test pins an
 * exact output, and the others check that both bounds of a range are included and are not
 * exceeded.
 */
#include "core/media/base/random_generator.h"

#include <gtest/gtest.h>

namespace {

TEST(RandomGeneratorTest, XorShift64StarOutput) {
  RandomGenerator rng(1);
  // state 1 -> 0x2000001 after the three shifts, times the multiplier.
  EXPECT_EQ(rng.NextOutput(), 0x47e4ce4b896cdd1dull);
}

TEST(RandomGeneratorTest, RangesHoldTheirBounds) {
  RandomGenerator rng(123456789);
  for (int i = 0; i < 10000; ++i) {
    EXPECT_EQ(rng.Rand(0u), 0u);
    EXPECT_LE(rng.Rand(7u), 7u);
    const int32_t v = rng.Rand(500, 1500);
    EXPECT_GE(v, 500);
    EXPECT_LE(v, 1500);
    const int32_t n = rng.Rand(-10, -5);
    EXPECT_GE(n, -10);
    EXPECT_LE(n, -5);
  }
}

TEST(RandomGeneratorTest, RandReachesBothEnds) {
  RandomGenerator rng(42);
  bool low = false, high = false;
  // Stops as soon as both ends, 0 and 3, have been seen.
  for (int i = 0; i < 1000 && !(low && high); ++i) {
    const uint32_t v = rng.Rand(3u);
    low |= v == 0;
    high |= v == 3;
  }
  EXPECT_TRUE(low);
  EXPECT_TRUE(high);
}

// The span from INT32_MIN to INT32_MAX holds 2^32 values, one more than a uint32_t can count. The
// results go unchecked, as no value of the type is out of range.
TEST(RandomGeneratorTest, FullSpanDoesNotOverflow) {
  RandomGenerator rng(7);
  for (int i = 0; i < 100; ++i) {
    (void)rng.Rand(INT32_MIN, INT32_MAX);
    (void)rng.Rand(UINT32_MAX);
  }
}

}  // namespace
