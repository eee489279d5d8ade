/*
 * Checks the event that resets itself after one successful wait, the handle that stays signalled
 * until Reset, and the reader-writer lock, all from a single thread. Waits of 0 only poll, and -1
 * waits without limit, so it is used only where the signal is already set.
 */
#include "core/media/base/event_wrapper.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/media/base/rw_lock_wrapper.h"

namespace {

TEST(EventWrapperTest, AutoResetEvent) {
  std::unique_ptr<EventWrapper> event(EventWrapper::Create());
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->Wait(0), kEventTimeout);
  EXPECT_TRUE(event->Set());
  EXPECT_EQ(event->Wait(0), kEventSignaled);
  EXPECT_EQ(event->Wait(0), kEventTimeout);
  // Two sets before a wait still wake only one wait.
  event->Set();
  event->Set();
  EXPECT_EQ(event->Wait(-1), kEventSignaled);
  EXPECT_EQ(event->Wait(1), kEventTimeout);
}

TEST(EventWrapperTest, ManualResetHandleStaysSignalledUntilReset) {
  // Created as manual-reset and already signalled, so the first wait succeeds before any Set.
  EventHandle handle(true, true);
  EXPECT_TRUE(handle.Wait(0));
  EXPECT_TRUE(handle.Wait(0));
  handle.Reset();
  EXPECT_FALSE(handle.Wait(0));
  handle.Set();
  EXPECT_TRUE(handle.Wait(-1));
}

TEST(RWLockWrapperTest, ExclusiveAndSharedRoundTrip) {
  std::unique_ptr<RWLockWrapper> lock(RWLockWrapper::Create());
  ASSERT_NE(lock, nullptr);
  lock->AcquireLockShared();
  lock->AcquireLockShared();  // readers share
  // Each shared acquire needs its own release, or the exclusive acquire below would block forever.
  lock->ReleaseLockShared();
  lock->ReleaseLockShared();
  lock->AcquireLockExclusive();
  lock->ReleaseLockExclusive();
}

}  // namespace
