/*
 * Drives a reactor thread through posts, timers, stop and destruction, and checks what ran, where
 * and in what order. Test events write to a shared journal or fulfil a promise on the reactor
 * thread, and the test thread waits on such a promise before it reads results. An accepted event
 * belongs to the thread, which calls execute and then release; a refused post leaves the event
 * with the caller. The fixture owns the thread, the journal and its mutex, and ends the thread
 * after each of its tests.
 */
#include <ace/Event_Handler.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framework/function_event.h"
#include "framework/io_thread.h"
#include "platform/thread_name.h"

namespace {

using namespace std::chrono_literals;

// Records its execute and release in a shared journal.
class JournalEvent : public cm::IEvent {
 public:
  JournalEvent(std::vector<std::string>* journal, std::mutex* m, std::string tag, bool throwing = false)
      : journal_(journal), m_(m), tag_(std::move(tag)), throwing_(throwing) {}
  int execute() override {
    // Throws before add, so a failing event leaves no exec entry in the journal.
    if (throwing_) throw std::runtime_error("boom");
    add("exec " + tag_ + " on " + platform::currentThreadName());
    return 0;
  }
  void release() override {
    add("release " + tag_);
    // The event frees itself here, so it must come from new and nothing may touch it after release
    // returns.
    delete this;
  }

 private:
  void add(const std::string& s) {
    std::lock_guard<std::mutex> lock(*m_);
    journal_->push_back(s);
  }
  std::vector<std::string>* journal_;
  std::mutex* m_;
  std::string tag_;
  bool throwing_;
};

// Blocks the test thread until the reactor thread has run everything posted before it.
void drain(cm::ReactorThread& thread) {
  std::promise<void> done;
  auto f = done.get_future();
  ASSERT_EQ(thread.postEvent(new cm::FunctionEvent([&] { done.set_value(); })), 0);
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
}

class CountingTimer : public ACE_Event_Handler {
 public:
  // Runs on the reactor thread while the test thread reads, hence the atomics. lastArg is stored
  // before fired goes up, so a reader that sees the count also sees the argument. Returning 0
  // keeps a repeating timer registered; ACE cancels on -1.
  int handle_timeout(const ACE_Time_Value&, const void* arg) override {
    lastArg = arg;
    ++fired;
    return 0;
  }
  std::atomic<int> fired{0};
  std::atomic<const void*> lastArg{nullptr};
};

struct ReactorThreadTest : ::testing::Test {
  cm::IOThread thread{"cm.iothread"};
  std::vector<std::string> journal;
  std::mutex m;
  // The join has to finish before the members go: journal and m are declared after thread, so they
  // are destroyed first, and an event still running would write to dead objects.
  void TearDown() override {
    thread.stop();
    thread.join();
  }
};

TEST_F(ReactorThreadTest, PostedEventsRunInOrderExecuteThenReleaseOnTheNamedThread) {
  ASSERT_EQ(thread.start(true), 0);
  std::thread poster([&] {
    for (const char* tag : {"a", "b", "c"})
      EXPECT_EQ(thread.postEvent(new JournalEvent(&journal, &m, tag)), 0);
  });
  poster.join();
  // The drain event is queued behind c, so once it has run, the three journal events are done.
  drain(thread);
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(journal, (std::vector<std::string>{"exec a on cm.iothread", "release a", "exec b on cm.iothread",
                                               "release b", "exec c on cm.iothread", "release c"}));
}

TEST_F(ReactorThreadTest, EventPostedFromInsideAnEventRunsInALaterWalk) {
  ASSERT_EQ(thread.start(true), 0);
  // Needs no lock: only the reactor thread appends, and the test reads it after done has been
  // fulfilled.
  std::vector<std::string> order;
  std::promise<void> done;
  // Hold the thread so that outer and sibling are queued in one batch.
  std::promise<void> gate;
  // A shared_future can be copied into the lambda; a plain future could only be moved.
  std::shared_future<void> gateF = gate.get_future().share();
  thread.postEvent(new cm::FunctionEvent([gateF] { gateF.wait(); }));
  thread.postEvent(new cm::FunctionEvent([&] {
    order.push_back("outer");
    thread.postEvent(new cm::FunctionEvent([&] {
      order.push_back("inner");
      done.set_value();
    }));
  }));
  thread.postEvent(new cm::FunctionEvent([&] { order.push_back("sibling"); }));
  gate.set_value();
  ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  // inner is queued while outer runs, behind sibling. Running it inside postEvent would give
  // outer, inner, sibling instead.
  EXPECT_EQ(order, (std::vector<std::string>{"outer", "sibling", "inner"}));
}

TEST_F(ReactorThreadTest, PostBeforeStartIsRefusedAndTheCallerKeepsTheEvent) {
  // A stack object works here only because a refused post neither keeps nor releases the event.
  cm::FunctionEvent event([] {});
  EXPECT_EQ(thread.postEvent(&event), -3);
}

TEST_F(ReactorThreadTest, StartWithoutWaitAcceptsPostsAtOnce) {
  ASSERT_EQ(thread.start(false), 0);
  std::promise<void> ran;
  EXPECT_EQ(thread.postEvent(new cm::FunctionEvent([&] { ran.set_value(); })), 0);
  EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
}

TEST_F(ReactorThreadTest, StartWaitReturnsOnlyOnceTheThreadRuns) {
  ASSERT_EQ(thread.start(true), 0);
  EXPECT_TRUE(thread.isStarted());
}

TEST_F(ReactorThreadTest, ThrowingEventIsSkippedAndTheWalkGoesOn) {
  ASSERT_EQ(thread.start(true), 0);
  auto* bad = new JournalEvent(&journal, &m, "bad", true);
  thread.postEvent(bad);
  thread.postEvent(new JournalEvent(&journal, &m, "good"));
  drain(thread);
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(journal, (std::vector<std::string>{"exec good on cm.iothread", "release good"}));
  delete bad;  // a throwing event is not released by the thread
}

TEST_F(ReactorThreadTest, OneShotFiresOnceAndRepeatingFiresUntilCancelled) {
  ASSERT_EQ(thread.start(true), 0);
  // Both handlers are locals that die before TearDown stops the thread, so the repeating timer has
  // to be cancelled inside the test.
  CountingTimer once, repeating;
  int arg = 7;
  // The delay is given as seconds and microseconds: 5000 is 5 ms.
  int onceId = thread.scheduleTimer(&once, &arg, ACE_Time_Value(0, 5000), false);
  int repId = thread.scheduleTimer(&repeating, nullptr, ACE_Time_Value(0, 5000), true);
  ASSERT_GE(onceId, 0);
  ASSERT_GE(repId, 0);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (repeating.fired < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
  EXPECT_GE(repeating.fired.load(), 3);
  EXPECT_EQ(once.fired.load(), 1);
  EXPECT_EQ(once.lastArg.load(), &arg);
  EXPECT_EQ(thread.cancelTimer(repId), 1);
  // Lets a timeout already under way finish before the count is sampled. The 30 ms that follow
  // would hold about six more periods.
  drain(thread);
  int after = repeating.fired;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(repeating.fired.load(), after);
  EXPECT_EQ(thread.cancelTimer(987654), 0);
}

TEST_F(ReactorThreadTest, StopRunsWhatWasQueuedThenRefusesNewPosts) {
  ASSERT_EQ(thread.start(true), 0);
  std::atomic<int> ran{0};
  std::promise<void> blocked;
  std::promise<void> gate;
  auto gateF = gate.get_future();
  thread.postEvent(new cm::FunctionEvent([&] {
    blocked.set_value();
    gateF.wait();
  }));
  // Once this returns, the first event is executing, so the next three can only wait in the queue.
  blocked.get_future().wait();
  for (int i = 0; i < 3; ++i) thread.postEvent(new cm::FunctionEvent([&] { ++ran; }));
  // stop() waits for the running dispatch to end, so it is called beside it.
  std::thread stopper([&] { thread.stop(); });
  // Gives stopper time to enter stop() while the three events are still pending; only then does
  // the gate open.
  std::this_thread::sleep_for(10ms);
  gate.set_value();
  stopper.join();
  EXPECT_EQ(thread.join(), 0);
  EXPECT_EQ(ran.load(), 3);
  auto* late = new cm::FunctionEvent([] {});
  EXPECT_EQ(thread.postEvent(late), -3);
  delete late;
}

TEST(ReactorThreadName, LongNameIsCutTo255Characters) {
  std::string longName(300, 'x');
  cm::ReactorThread thread(longName.c_str());
  ASSERT_EQ(thread.start(true), 0);
  EXPECT_EQ(std::string(thread.name()), std::string(255, 'x'));
  thread.stop();
  thread.join();
}

TEST(ReactorThreadLifecycle, EventsNeverRunAreReleasedAtDestruction) {
  // Under the leak checker: an event accepted but never run must not leak.
  std::atomic<int> released{0};
  struct Counted : cm::IEvent {
    explicit Counted(std::atomic<int>* r) : r_(r) {}
    int execute() override { return 0; }
    void release() override {
      ++*r_;
      delete this;
    }
    std::atomic<int>* r_;
  };
  {
    cm::ReactorThread thread("never-runs");
    // Attaching the test thread makes posts acceptable without start(). No loop runs, so the event
    // stays queued until the inner scope destroys the thread, which must call release but not
    // execute.
    ASSERT_EQ(thread.attachCurrentThread(), 0);
    EXPECT_EQ(thread.postEvent(new Counted(&released)), 0);
    thread.detachCurrentThread();
  }
  EXPECT_EQ(released.load(), 1);
}

}  // namespace
