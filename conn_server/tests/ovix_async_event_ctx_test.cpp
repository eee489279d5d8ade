/*
 * Checks that OvixAsyncEventCtx runs posted events in order on a thread of its own, across starts,
 * stops and calls from several threads. Each test posts Recording events, which write their value
 * into a Journal shared between the loop thread and the test thread. The test thread blocks on
 * Journal::waitFor before it checks anything, because Post gives no sign of when the event runs.
 * Events are handed over as raw pointers from new and are not deleted here, so the context owns
 * them after Post.
 */
#include "framework/ovix_async_event_ctx.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using ovix_conn::OvixAsyncEvent;
using ovix_conn::OvixAsyncEventCtx;

// Records what ran and on which thread.
class Journal {
 public:
  void add(int value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.push_back(value);
    threads_.push_back(std::this_thread::get_id());
    changed_.notify_all();
  }
  // Waits until at least count values were added since the journal was made, not since the last
  // call. The five second limit turns an event that never runs into a failed test instead of a
  // hang.
  bool waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return values_.size() >= count; });
  }
  std::vector<int> values() {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> values_;
  std::vector<std::thread::id> threads_;
};

class Recording : public OvixAsyncEvent {
 public:
  Recording(Journal& journal, int value, std::function<void()> also = {})
      : journal_(journal), value_(value), also_(std::move(also)) {}
  void run() override {
    // The extra action runs before the value is recorded, so once waitFor returns the action has
    // finished as well.
    if (also_) also_();
    journal_.add(value_);
  }

 private:
  Journal& journal_;
  int value_;
  std::function<void()> also_;
};

TEST(OvixAsyncEventCtx, EventPostedBeforeStartRunsOnTheLoopThreadOnceStarted) {
  Journal journal;
  OvixAsyncEventCtx ctx;
  ctx.Post(new Recording(journal, 1));
  EXPECT_TRUE(ctx.Start());
  // A second Start on a running context reports success too.
  EXPECT_TRUE(ctx.Start());
  ASSERT_TRUE(journal.waitFor(1));
  EXPECT_NE(journal.threads()[0], std::this_thread::get_id());
  ctx.Uninit();
}

TEST(OvixAsyncEventCtx, RestartsAfterUninitAndUninitWithoutStartIsHarmless) {
  Journal journal;
  OvixAsyncEventCtx ctx;
  ctx.Uninit();
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(ctx.Start());
    ctx.Post(new Recording(journal, round));
    // The journal is not cleared between rounds, so round 2 waits for three values in total.
    ASSERT_TRUE(journal.waitFor(static_cast<size_t>(round + 1)));
    ctx.Uninit();
    EXPECT_FALSE(ctx.running());
  }
  EXPECT_EQ(journal.values(), (std::vector<int>{0, 1, 2}));
}

TEST(OvixAsyncEventCtx, EventsFromSeveralThreadsRunInPostingOrder) {
  Journal journal;
  OvixAsyncEventCtx ctx;
  ASSERT_TRUE(ctx.Start());
  // Each thread posts its turn only after the previous one posted, so the posting order is known.
  std::mutex m;
  std::condition_variable cv;
  int turn = 0;
  constexpr int kThreads = 4, kRounds = 25;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return turn % kThreads == t; });
        // Posting while holding m makes reading turn, posting and advancing one step. With four
        // threads, thread 1 posts the values 1, 5, 9 and so on, and together they post 0 to 99
        // without gaps.
        ctx.Post(new Recording(journal, turn));
        ++turn;
        cv.notify_all();
      }
    });
  }
  for (auto& p : posters) p.join();
  ASSERT_TRUE(journal.waitFor(kThreads * kRounds));
  std::vector<int> values = journal.values();
  for (int i = 0; i < kThreads * kRounds; ++i) ASSERT_EQ(values[static_cast<size_t>(i)], i);
  ctx.Uninit();
}

TEST(OvixAsyncEventCtx, UninitFromTheLoopThreadIsRefusedInsteadOfDeadlocking) {
  Journal journal;
  OvixAsyncEventCtx ctx;
  ASSERT_TRUE(ctx.Start());
  // The captured Uninit runs inside run() on the loop thread, where joining that thread would wait
  // for itself. The value is recorded only after Uninit returns, so waitFor(1) proves that it did
  // not block.
  ctx.Post(new Recording(journal, 1, [&] { ctx.Uninit(); }));
  ASSERT_TRUE(journal.waitFor(1));
  EXPECT_TRUE(ctx.running());
  ctx.Uninit();
  EXPECT_FALSE(ctx.running());
}

TEST(OvixAsyncEventCtx, EventsThatNeverRanAreReleasedWithTheContext) {
  Journal journal;
  {
    // The inner block destroys the context before the journal, which the events refer to. Start is
    // never called, so neither event runs.
    OvixAsyncEventCtx ctx;
    ctx.Post(new Recording(journal, 1));
    ctx.Post(new Recording(journal, 2));
  }
  // The leak checker fails the test if the two events were not deleted.
  EXPECT_TRUE(journal.values().empty());
}

}  // namespace
