/*
 * Checks 16-bit sequence number order across the wrap: 1 is newer than 0xFFFF, equal numbers are
 * not newer, and at a distance of exactly 0x8000 the larger wins.
 */
#include "core/media/rtp/sequence_number.h"

#include <gtest/gtest.h>

namespace {

TEST(SequenceNumberTest, IsNewerAcrossTheWrap) {
  const struct {
    uint16_t a, b;
    bool newer;
  } cases[] = {
      {1, 0xFFFF, true},  {0xFFFF, 1, false}, {0x8000, 0, true},  {0, 0x8000, false},
      {5, 5, false},      {2, 1, true},       {1, 2, false},      {0x7FFF, 0, true},
      {0, 0x7FFF, false}, {0x8001, 1, true},  {1, 0x8001, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsNewerSequenceNumber(c.a, c.b), c.newer) << c.a << " vs " << c.b;
  }
}

}  // namespace
