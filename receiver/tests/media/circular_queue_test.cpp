// The bounded queue between pipeline stages: result codes, order, blocking and wake-ups,
// and that every payload is released exactly once.
#include "media/circular_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "media/frame.h"
#include "media/packet.h"

using namespace ovix_receivers::media;

namespace {

// Counts payload releases. It is atomic because some tests release packets on std::async threads.
std::atomic<int> g_released{0};

// The payload comes from new int, so the pointer must be cast back before delete. Each call adds
// one, which lets the tests compare releases with the number of packets made.
void counting_deleter(void* ptr) {
  delete static_cast<int*>(ptr);
  ++g_released;
}

// Makes a packet that owns a heap int holding the tag. When a temporary from here is refused by a
// queue, it still owns its payload and releases it at the end of the statement, which counts in
// g_released.
Packet tagged(int tag) {
  Packet packet;
  packet.data.reset(new int(tag), 99, counting_deleter);
  packet.pts = tag;
  return packet;
}

// Reads the tag from the payload and not from pts, so a match proves that the handle itself came
// through. The packet must hold a payload, as the pointer is not checked.
int tag_of(const Packet& packet) { return *static_cast<int*>(packet.data.get()); }

// The counter is global, so it is zeroed before each test; the tests can then expect absolute
// counts.
class CircularQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { g_released = 0; }
};

}  // namespace

TEST_F(CircularQueueTest, FullQueueRefusesAndCallerKeepsItem) {
  CircularQueue<Packet> queue(3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(queue.try_push(tagged(i)), QueueResult::ok);
  Packet extra = tagged(7);
  EXPECT_EQ(queue.try_push(extra), QueueResult::full);
  ASSERT_TRUE(extra.data.has_data());
  EXPECT_EQ(tag_of(extra), 7);
  // Three payloads sit in the queue and the fourth is still in extra, so none may have been
  // released.
  EXPECT_EQ(g_released, 0);
}

// Ten packets pass through three slots, two in and two out per round. Since 2 does not divide 3,
// the rounds start at different slots, and the wrap falls between the two pushes as well as
// between rounds.
TEST_F(CircularQueueTest, FifoOrderAcrossWrapAround) {
  CircularQueue<Packet> queue(3);
  int next_in = 0;
  int next_out = 0;
  for (int round = 0; round < 5; ++round) {
    ASSERT_EQ(queue.try_push(tagged(next_in++)), QueueResult::ok);
    ASSERT_EQ(queue.try_push(tagged(next_in++)), QueueResult::ok);
    for (int k = 0; k < 2; ++k) {
      Packet out;
      ASSERT_EQ(queue.try_pop(out), QueueResult::ok);
      EXPECT_EQ(tag_of(out), next_out++);
    }
  }
}

// Checks the result codes for each queue state. Finishing refuses new items but still hands out
// stored ones, while stopping refuses both and wins over an earlier finish.
TEST_F(CircularQueueTest, ResultTable) {
  struct Case {
    const char* name;
    int stored;
    bool finish;
    bool stop;
    int try_push;
    int try_pop;
    int pop_for0;
  };
  const Case cases[] = {
      {"open empty", 0, false, false, QueueResult::ok, QueueResult::empty, QueueResult::empty},
      {"open with items", 1, false, false, QueueResult::ok, QueueResult::ok, QueueResult::ok},
      {"finished empty", 0, true, false, QueueResult::finished, QueueResult::finished, QueueResult::finished},
      {"finished with items", 2, true, false, QueueResult::finished, QueueResult::ok, QueueResult::ok},
      {"stopped", 2, false, true, QueueResult::stopped, QueueResult::stopped, QueueResult::stopped},
      {"finished then stopped", 1, true, true, QueueResult::stopped, QueueResult::stopped,
       QueueResult::stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A pop or push changes the queue, so each call under test gets its own queue in the same
    // starting state.
    CircularQueue<Packet> pop_queue(4);
    CircularQueue<Packet> push_queue(4);
    CircularQueue<Packet> timed_queue(4);
    for (auto* q : {&pop_queue, &push_queue, &timed_queue}) {
      // Items go in before finish or stop, since a push after either is refused.
      for (int i = 0; i < c.stored; ++i) q->try_push(tagged(i));
      if (c.finish) q->finish();
      if (c.stop) q->stop();
    }
    Packet out;
    EXPECT_EQ(pop_queue.try_pop(out), c.try_pop);
    Packet in = tagged(50);
    EXPECT_EQ(push_queue.try_push(in), c.try_push);
    // The packet is moved from on success alone; after any refusal the caller still owns the
    // payload.
    EXPECT_EQ(in.data.has_data(), c.try_push != QueueResult::ok);
    Packet timed;
    EXPECT_EQ(timed_queue.pop_for(timed, 0), c.pop_for0);
  }
}

TEST_F(CircularQueueTest, FinishedQueueDrainsThenReportsFinished) {
  CircularQueue<Packet> queue(4);
  queue.try_push(tagged(1));
  queue.try_push(tagged(2));
  queue.finish();
  Packet out;
  EXPECT_EQ(queue.pop(out), QueueResult::ok);
  EXPECT_EQ(queue.pop(out), QueueResult::ok);
  EXPECT_EQ(tag_of(out), 2);
  // The queue is empty by now, and a blocking pop returns instead of waiting for an item that can
  // no longer come.
  EXPECT_EQ(queue.pop(out), QueueResult::finished);
  EXPECT_EQ(queue.push(tagged(3)), QueueResult::finished);
}

TEST_F(CircularQueueTest, StopReleasesEachStoredItemOnce) {
  {
    CircularQueue<Packet> queue(4);
    // Wrap the slots first, so the release walks from a head in the middle.
    queue.try_push(tagged(0));
    queue.try_push(tagged(1));
    Packet out;
    queue.try_pop(out);
    // Drops the popped payload now. If out kept it, the count after stop would be 4 instead of 5.
    out = Packet();
    EXPECT_EQ(g_released, 1);
    // Adds 2, 3 and 4 to the stored 1, which fills all four slots. Stop then releases these four,
    // and with packet 0 the total is 5.
    for (int i = 2; i < 5; ++i) queue.try_push(tagged(i));
    queue.stop();
    EXPECT_EQ(g_released, 5);
    EXPECT_EQ(queue.try_pop(out), QueueResult::stopped);
    EXPECT_EQ(queue.pop(out), QueueResult::stopped);  // does not wait
    EXPECT_EQ(queue.size(), 0u);
  }
  EXPECT_EQ(g_released, 5);  // nothing released twice by the destructor
}

// Neither finish nor stop is called: the inner scope ends the queue's life, and the destructor
// alone must release both packets.
TEST_F(CircularQueueTest, DestructorReleasesStoredItems) {
  {
    CircularQueue<Packet> queue(4);
    queue.try_push(tagged(1));
    queue.try_push(tagged(2));
  }
  EXPECT_EQ(g_released, 2);
}

TEST_F(CircularQueueTest, PopReplacesWhatOutHeld) {
  CircularQueue<Packet> queue(2);
  queue.try_push(tagged(1));
  Packet out = tagged(9);
  EXPECT_EQ(queue.try_pop(out), QueueResult::ok);
  // The one release is packet 9, which out held before; packet 1 has moved into out and is still
  // alive.
  EXPECT_EQ(g_released, 1);
  EXPECT_EQ(tag_of(out), 1);
  EXPECT_EQ(queue.try_pop(out), QueueResult::empty);
  EXPECT_EQ(tag_of(out), 1);  // untouched on a failed pop
}

// A push blocked on a full queue and a pop blocked on an empty one are woken by
// stop with 4 and by finish with 3.
TEST_F(CircularQueueTest, BlockedCallersWokenByStopAndFinish) {
  struct Case {
    bool block_push;
    bool stop;
    int expected;
  };
  const Case cases[] = {{true, true, QueueResult::stopped},
                        {true, false, QueueResult::finished},
                        {false, true, QueueResult::stopped},
                        {false, false, QueueResult::finished}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "push=" << c.block_push << " stop=" << c.stop);
    // With one slot, a single stored packet makes a push block, and an empty queue makes a pop
    // block.
    CircularQueue<Packet> queue(1);
    if (c.block_push) queue.try_push(tagged(1));
    // Signals that the worker is running, so the 30 ms below measure the blocked call and not the
    // thread's start. If the worker is still slow to make its call, it finds the queue stopped or
    // finished and returns the same code.
    std::promise<void> entered;
    auto result = std::async(std::launch::async, [&] {
      entered.set_value();
      if (c.block_push) {
        Packet in = tagged(2);
        const int r = queue.push(in);
        // A push that was woken without success must leave the packet with its caller.
        EXPECT_TRUE(in.data.has_data());
        return r;
      }
      Packet out;
      return queue.pop(out);
    });
    entered.get_future().wait();
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    if (c.stop) {
      queue.stop();
    } else {
      queue.finish();
    }
    EXPECT_EQ(result.get(), c.expected);
  }
}

TEST_F(CircularQueueTest, BlockedPushResumesWhenSlotFrees) {
  CircularQueue<Packet> queue(1);
  queue.try_push(tagged(1));
  // Whether the push starts before or after the pop below, it ends with ok: either it waits for
  // the slot or finds it free.
  auto result = std::async(std::launch::async, [&] { return queue.push(tagged(2)); });
  Packet out;
  ASSERT_EQ(queue.pop(out), QueueResult::ok);
  // Waiting for the push result first guarantees that packet 2 is stored before the second pop.
  EXPECT_EQ(result.get(), QueueResult::ok);
  ASSERT_EQ(queue.pop(out), QueueResult::ok);
  EXPECT_EQ(tag_of(out), 2);
}

TEST_F(CircularQueueTest, PopForTimesOutOrReturnsPushedItem) {
  CircularQueue<Packet> queue(2);
  Packet out;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(queue.pop_for(out, 20), QueueResult::empty);
  // Allows 1 ms less than the 20 ms asked for.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19));
  // A negative timeout is accepted and gives the same code as one that ran out.
  EXPECT_EQ(queue.pop_for(out, -5), QueueResult::empty);

  auto pusher = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return queue.try_push(tagged(4));
  });
  // The item arrives after about 5 ms; the 5000 ms limit leaves room for a slow machine, and the
  // pop returns when the item comes.
  EXPECT_EQ(queue.pop_for(out, 5000), QueueResult::ok);
  EXPECT_EQ(tag_of(out), 4);
  EXPECT_EQ(pusher.get(), QueueResult::ok);
  // A huge timeout saturates instead of overflowing.
  queue.try_push(tagged(5));
  EXPECT_EQ(queue.pop_for(out, INT64_MAX), QueueResult::ok);
}

// A queue without slots is full and empty at once. No pop can make room, so a blocked push needs
// finish or stop to end.
TEST_F(CircularQueueTest, ZeroCapacityRefusesAndBlocksUntilFinished) {
  CircularQueue<Packet> queue(0);
  EXPECT_EQ(queue.try_push(tagged(1)), QueueResult::full);
  auto result = std::async(std::launch::async, [&] { return queue.push(tagged(2)); });
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  queue.finish();
  EXPECT_EQ(result.get(), QueueResult::finished);
}

TEST_F(CircularQueueTest, HandleSelfMoveKeepsPayload) {
  MediaHandle handle(new int(3), 99, counting_deleter);
  MediaHandle& alias = handle;
  // The alias makes this a move of the handle onto itself. An assignment that released its old
  // payload first would destroy the one it is about to take, and g_released would be 1.
  handle = std::move(alias);
  ASSERT_TRUE(handle.has_data());
  EXPECT_EQ(*static_cast<int*>(handle.get()), 3);
  EXPECT_EQ(g_released, 0);
  MediaHandle other;
  other = std::move(handle);
  // The source of a move must be empty, with its type back at 0, so that the payload has one owner
  // and reset releases it once.
  EXPECT_FALSE(handle.has_data());
  EXPECT_EQ(handle.type_of(), 0);
  other.reset();
  EXPECT_EQ(g_released, 1);
}

TEST_F(CircularQueueTest, ClearReleasesQueuedItemsAndKeepsQueueOpen) {
  CircularQueue<Packet> queue(3);
  queue.try_push(tagged(0));
  Packet out;
  queue.try_pop(out);
  out = Packet();
  for (int i = 1; i < 4; ++i) queue.try_push(tagged(i));  // wrapped, full
  // Clear returns the number of packets it dropped. These three and packet 0, released above, make
  // 4.
  EXPECT_EQ(queue.clear(), 3u);
  EXPECT_EQ(g_released, 4);
  EXPECT_EQ(queue.clear(), 0u);
  // Unlike stop, clear leaves the queue usable: a push is accepted and the new packet comes out
  // first.
  ASSERT_EQ(queue.try_push(tagged(9)), QueueResult::ok);
  ASSERT_EQ(queue.try_pop(out), QueueResult::ok);
  EXPECT_EQ(tag_of(out), 9);
}

TEST_F(CircularQueueTest, PopUnlessWaitsUntilItemOrCancel) {
  CircularQueue<Packet> queue(2);
  std::atomic<bool> cancel{false};
  auto popped = std::async(std::launch::async, [&] {
    Packet out;
    const int result = queue.pop_unless(out, cancel);
    // Failure codes are negated so that they cannot be taken for a tag: a finished queue would
    // give -3, while the expected packet gives 5.
    return result == QueueResult::ok ? tag_of(out) : -result;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  queue.try_push(tagged(5));
  EXPECT_EQ(popped.get(), 5);
  auto cancelled = std::async(std::launch::async, [&] {
    Packet out;
    return queue.pop_unless(out, cancel);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The flag is set before the wake-up. In the other order a waiter could wake, still see false
  // and go back to waiting.
  cancel = true;
  queue.wake_waiters();
  // Cancelling is reported as empty, not stopped, because the queue itself is still open.
  EXPECT_EQ(cancelled.get(), QueueResult::empty);
}
