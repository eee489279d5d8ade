/*
 * Runs `cm::CallShutdown` on the test's thread against calls that live on a reactor thread, with a
 * sender that stays silent, one that hangs up in reply, and a thread that has already ended. The
 * fixture builds, uses and destroys the call control on `thread_` through `runOn`, because its
 * objects belong there.
 */
#include "core/ovixcast/call_shutdown.h"

#include "call_control_fixture.h"
#include "common/logger.h"
#include "framework/io_thread.h"
#include "run_on_thread.h"

namespace callctrl_test {
namespace {

using Strings = std::vector<std::string>;

class CallShutdownTest : public CallbackTableFixture {
 protected:
  void SetUp() override {
    installCallbacks();
    ASSERT_EQ(thread_.start(true), 0);
    runOn(thread_, [this] {
      cc_ = std::make_unique<CallControl>();
      // Room for one call only: a later set-up shows that every port came back.
      cc_->ports.setPortRange(20000, 20004);
    });
  }
  void TearDown() override {
    // The call control must be destroyed on its own thread, so this comes before the stop. It is
    // null when a test has ended the thread and reset it already.
    if (cc_) runOn(thread_, [this] { cc_.reset(); });
    thread_.stop();
    thread_.join();
    removeCallbacks();
  }

  Placed place(const Sender& s) {
    // -1 is neither accepted (0) nor refused (1), so a placement that never ran cannot pass for
    // either.
    Placed p{nullptr, -1};
    runOn(thread_, [&] { p = cc_->place(s); });
    return p;
  }

  cm::IOThread thread_{"cm.iothread"};
  std::unique_ptr<CallControl> cc_;
};

TEST_F(CallShutdownTest, CallOfASilentSenderIsEndedWithItsPlayerAndPorts) {
  Placed p = place({"a"});
  ASSERT_EQ(p.answer, 0);
  cm::CallShutdown(&thread_, &cc_->registry, 5).run();
  // Lets anything still queued on the reactor thread run before the results are read.
  drain(thread_);
  EXPECT_EQ(p.leg->sent, (Strings{"accept", "hangup"}));
  EXPECT_EQ(RecordingCallbacks::instance().events(), (Strings{"open 5000000", "close 5000000"}));
  // Nobody answers the hangup, so the shutdown waits through all its extra steps, logging each,
  // then warns once and ends the call itself.
  EXPECT_EQ(LogCapture::instance().find(LOG_INFO, "still have call").size(),
            static_cast<size_t>(cm::CallShutdown::kMaxExtraSteps));
  EXPECT_EQ(LogCapture::instance().find(LOG_WARN, "calls still standing").size(), 1u);
  bool empty = false;
  runOn(thread_, [&] { empty = cc_->factory.liveCount() == 0 && !cc_->registry.hasCalls(); });
  EXPECT_TRUE(empty);
  EXPECT_EQ(place({"b"}).answer, 0);
}

TEST_F(CallShutdownTest, SenderThatHangsUpIsNotWaitedFor) {
  Placed p = place({"a"});
  ASSERT_EQ(p.answer, 0);
  // The sender answers "hangup" with its own, which ends the call on the reactor thread.
  std::weak_ptr<FakeOvixCast2Call> leg = p.leg;
  p.leg->onHangup = [this, leg] {
    thread_.postEvent(new cm::FunctionEvent([this, leg] {
      if (auto call = leg.lock()) cc_->registry.onOvixCast2CallEnd(call, 0);
    }));
  };
  cm::CallShutdown(&thread_, &cc_->registry, 20).run();
  EXPECT_EQ(p.leg->sent, (Strings{"accept", "hangup"}));
  EXPECT_EQ(RecordingCallbacks::instance().events(), (Strings{"open 5000000", "close 5000000"}));
  EXPECT_EQ(LogCapture::instance().find(LOG_INFO, "still have call").size(), 0u);
  EXPECT_EQ(LogCapture::instance().find(LOG_WARN, "calls still standing").size(), 0u);
}

TEST_F(CallShutdownTest, WithoutRunningThreadTheCallsAreEndedInline) {
  Placed p = place({"a"});
  ASSERT_EQ(p.answer, 0);
  // Stopped and joined first, so no event can be handled there and the shutdown has to end the
  // calls on this thread.
  thread_.stop();
  thread_.join();
  cm::CallShutdown(&thread_, &cc_->registry, 1).run();
  EXPECT_EQ(p.leg->sent, (Strings{"accept", "hangup"}));
  EXPECT_EQ(RecordingCallbacks::instance().events(), (Strings{"open 5000000", "close 5000000"}));
  // Their thread is gone, so nothing else can reach them now.
  cc_.reset();
}

}  // namespace
}  // namespace callctrl_test
