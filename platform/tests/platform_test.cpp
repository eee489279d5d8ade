/*
 * Checks the tick count, thread name and network adapter helpers on the running system.
 */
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
  // Leaves a busy machine room, yet catches a count in microseconds, where 20 ms would give 20000.
  EXPECT_LT(b - a, 2000u);
}

TEST(Platform, ThreadNameIsVisibleAndCut) {
  std::string seen, cut;
  // A thread of its own, so the test runner's thread keeps its name.
  std::thread([&] {
    platform::setCurrentThreadName("cm.iothread");
    seen = platform::currentThreadName();
    platform::setCurrentThreadName("a-name-longer-than-fifteen");
    cut = platform::currentThreadName();
  }).join();
  EXPECT_EQ(seen, "cm.iothread");
  EXPECT_EQ(cut, "a-name-longer-t");
}

#include "platform/network_adapters.h"

TEST(Platform, MacToHexIsTwelveLowerCaseDigits) {
  EXPECT_EQ(platform::macToHex({0x00, 0x1A, 0x2b, 0xC3, 0xd4, 0xFF}), "001a2bc3d4ff");
}

TEST(Platform, AdaptersAreListedInIndexOrderAndLoopbackIsNeverEthernet) {
  auto adapters = platform::listNetworkAdapters();
  // Strictly less, so an index listed twice fails as well.
  for (size_t i = 1; i < adapters.size(); ++i) EXPECT_LT(adapters[i - 1].index, adapters[i].index);
  for (const auto& a : adapters) {
    if (a.name == "lo") {
      EXPECT_FALSE(a.ethernet);
      EXPECT_TRUE(a.ipv4.empty());
    }
  }
}
