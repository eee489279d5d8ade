#include <gtest/gtest.h>

#include <thread>

#include "platform/sleep.h"
#include "platform/thread_name.h"
#include "platform/tick_count.h"

TEST(Platform, TickCountIsMonotonicMilliseconds) {
  uint64_t a = platform::tickCountMs();
  platform::sleepMs(20);
  uint64_t b = platform::tickCountMs();
  EXPECT_GE(b - a, 19u);
  EXPECT_LT(b - a, 2000u);
}

TEST(Platform, ThreadNameIsVisibleAndCut) {
  std::string seen, cut;
  std::thread([&] {
    platform::setCurrentThreadName("cm.iothread");
    seen = platform::currentThreadName();
    platform::setCurrentThreadName("a-name-longer-than-fifteen");
    cut = platform::currentThreadName();
  }).join();
  EXPECT_EQ(seen, "cm.iothread");
  EXPECT_EQ(cut, "a-name-longer-t");
}
