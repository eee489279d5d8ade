/*
 * Checks that a thread holding the lock can enter it again, that the lock stays held until the
 * outermost scope ends, and that another thread neither owns it nor gets in meanwhile.
 */
#include "core/media/base/crit_section.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(CritSectionTest, ReentrantAndKnowsItsOwner) {
  CritSection cs;
  EXPECT_FALSE(cs.IsHeldByCurrentThread());
  {
    CritSectionScope outer(&cs);
    EXPECT_TRUE(cs.IsHeldByCurrentThread());
    {
      CritSectionScope inner(&cs);
      EXPECT_TRUE(cs.IsHeldByCurrentThread());
    }
    // Still held after the inner scope ends.
    EXPECT_TRUE(cs.IsHeldByCurrentThread());

    // Both flags start true, so the false values below must come from the other thread.
    bool other_held = true;
    bool other_entered = true;
    std::thread([&] {
      other_held = cs.IsHeldByCurrentThread();
      other_entered = cs.TryEnter();
      if (other_entered) cs.Leave();
    }).join();
    EXPECT_FALSE(other_held);
    EXPECT_FALSE(other_entered);
  }
  EXPECT_FALSE(cs.IsHeldByCurrentThread());
  ASSERT_TRUE(cs.TryEnter());
  EXPECT_TRUE(cs.IsHeldByCurrentThread());
  cs.Leave();
}

}  // namespace
