/*
 * Checks that a sleep tied to the flag lasts its full step while the flag is set and ends early
 * once it is cleared. The upper bounds are far below the 10 s sleep yet loose enough for a slow
 * machine.
 */
#include "core/running_flag.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

TEST(RunningFlagTest, ClearWakesASleeperAtOnce) {
  castcode::RunningFlag flag;
  flag.set();
  bool stillSet = true;
  auto start = Clock::now();
  std::thread sleeper([&] { stillSet = flag.sleepFor(milliseconds(10000)); });
  // Lets the sleeper enter its wait first; should it be late, it finds the flag cleared and still
  // returns false.
  std::this_thread::sleep_for(milliseconds(20));
  flag.clear();
  // stillSet is written by the other thread without a lock, so it may be read only after the join.
  sleeper.join();
  EXPECT_FALSE(stillSet);
  EXPECT_LT(Clock::now() - start, milliseconds(5000));
}

TEST(RunningFlagTest, SleepLastsItsStepWhileSet) {
  castcode::RunningFlag flag;
  flag.set();
  auto start = Clock::now();
  EXPECT_TRUE(flag.sleepFor(milliseconds(20)));
  EXPECT_GE(Clock::now() - start, milliseconds(20));
}

TEST(RunningFlagTest, ClearedFlagDoesNotSleep) {
  castcode::RunningFlag flag;
  auto start = Clock::now();
  EXPECT_FALSE(flag.sleepFor(milliseconds(10000)));
  EXPECT_LT(Clock::now() - start, milliseconds(5000));
}

}  // namespace
