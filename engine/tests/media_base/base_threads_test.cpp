// The base services as several threads use them.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/media/base/clock.h"
#include "core/media/base/crit_section.h"
#include "core/media/base/event_wrapper.h"
#include "core/media/base/rw_lock_wrapper.h"

namespace {

TEST(BaseThreadsTest, FirstClockCallsRaceToOneInstance) {
  constexpr int kThreads = 8;
  std::atomic<bool> go{false};
  std::vector<Clock*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      seen[i] = Clock::GetRealTimeClock();
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  for (Clock* c : seen) EXPECT_EQ(c, seen[0]);
  ASSERT_NE(seen[0], nullptr);
  // Every thread reads NTP time through the same locked state.
  threads.clear();
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 100; ++j) (void)seen[0]->CurrentNtpTime();
    });
  }
  for (auto& t : threads) t.join();
}

TEST(BaseThreadsTest, SetFromAnotherThreadWakesAnUnlimitedWait) {
  std::unique_ptr<EventWrapper> event(EventWrapper::Create());
  ASSERT_NE(event, nullptr);
  std::thread setter([&] { event->Set(); });
  EXPECT_EQ(event->Wait(-1), kEventSignaled);
  setter.join();
}

TEST(BaseThreadsTest, CritSectionSerialisesCounters) {
  CritSection cs;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 10000; ++j) {
        CritSectionScope lock(&cs);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

TEST(BaseThreadsTest, ReaderWriterLockExcludesWriters) {
  std::unique_ptr<RWLockWrapper> lock(RWLockWrapper::Create());
  ASSERT_NE(lock, nullptr);
  int value = 0;
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 5000; ++j) {
        lock->AcquireLockExclusive();
        value += 1;
        value += 1;
        lock->ReleaseLockExclusive();
      }
    });
    threads.emplace_back([&] {
      for (int j = 0; j < 5000; ++j) {
        lock->AcquireLockShared();
        if (value % 2 != 0) torn = true;
        lock->ReleaseLockShared();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(torn.load());
  EXPECT_EQ(value, 20000);
}

}  // namespace
