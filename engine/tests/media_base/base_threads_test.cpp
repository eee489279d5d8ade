// The base services as several threads use them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/media/base/clock.h"
#include "core/media/base/crit_section.h"
#include "core/media/base/event_wrapper.h"
#include "core/media/base/rw_lock_wrapper.h"
#include "core/media/base/stoppable_thread.h"

namespace {

// Eight threads spin on go so that their first GetRealTimeClock calls overlap as closely as
// possible. Each thread writes only its own slot of seen, so the vector needs no lock, and the
// slots are read after the joins.
TEST(BaseThreadsTest, FirstClockCallsRaceToOneInstance) {
  constexpr int kThreads = 8;
  std::atomic<bool> go{false};
  std::vector<Clock*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // i is captured by value because the loop changes it while the thread runs.
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      seen[i] = Clock::GetRealTimeClock();
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  for (Clock* c : seen) EXPECT_EQ(c, seen[0]);
  // Equal slots alone would also pass if all were null, and the threads below dereference seen[0].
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
  // Set may run before or after Wait begins. The signal stays until a wait takes it, so both
  // orders pass.
  std::thread setter([&] { event->Set(); });
  EXPECT_EQ(event->Wait(-1), kEventSignaled);
  setter.join();
}

TEST(BaseThreadsTest, CritSectionSerialisesCounters) {
  CritSection cs;
  // A plain int, so increments that overlapped could be lost and the total fall short of 4 *
  // 10000.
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

// value is odd only between a writer's two increments, so a reader that sees an odd number was let
// in during an exclusive section. The end value is 2 writers * 5000 rounds * 2 = 20000.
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

namespace {

TEST(StoppableThreadTest, StopWakesTheBodyAndJoinsIt) {
  StoppableThread thread;
  // Counts waits that ended without a stop. WaitFor returns true once stopping, so the body leaves
  // its loop with rounds still 0.
  std::atomic<int> rounds{0};
  std::atomic<bool> ended{false};
  std::string error;
  ASSERT_TRUE(thread.Start(
      [&] {
        // An hour-long wait that only Stop can cut short.
        while (!thread.WaitFor(std::chrono::hours(1))) ++rounds;
        ended = true;
      },
      &error));
  EXPECT_TRUE(thread.started());
  int waits = 0;
  // Two threads call Stop at once, and the callback must run in just one of them. waits is a plain
  // int, read after other has been joined.
  std::thread other([&] { thread.Stop([&] { ++waits; }); });
  thread.Stop([&] { ++waits; });
  other.join();
  EXPECT_TRUE(ended.load());  // joined: the body has returned
  EXPECT_EQ(rounds.load(), 0);
  EXPECT_EQ(waits, 1);
  EXPECT_TRUE(thread.stopping());
}

TEST(StoppableThreadTest, FailedStartAndStopFromTheThreadItself) {
  StoppableThread refused;
  std::string error;
  bool ran = false;
  // The third argument stands in for the creation of the thread. It throws as std::thread does
  // when the system has no resources, and Start must turn that into false plus an error text.
  EXPECT_FALSE(refused.Start([&] { ran = true; }, &error,
                             [](std::function<void()>) -> std::thread {
                               throw std::system_error(
                                   std::make_error_code(std::errc::resource_unavailable_try_again));
                             }));
  EXPECT_FALSE(refused.started());
  EXPECT_FALSE(error.empty());
  // With no thread to join, Stop must still return.
  refused.Stop();
  EXPECT_FALSE(ran);

  // From the thread itself Stop cannot join; it says so, and the owner's next Stop joins the
  // thread, which may still run on.
  StoppableThread self;
  std::atomic<bool> fromItself{false};
  std::atomic<bool> done{false};
  ASSERT_TRUE(self.Start(
      [&] {
        // The second callback is the one that reports a call from the thread itself. The loop
        // below waits for it, so the owner's Stop comes second.
        self.Stop([] {}, [&] { fromItself = true; });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        done = true;
      },
      &error));
  while (!fromItself.load()) std::this_thread::yield();
  // The body sleeps 20 ms before it sets done, so done is true here only if this Stop waited for
  // the body to end.
  self.Stop();
  EXPECT_TRUE(done.load());
}

}  // namespace
