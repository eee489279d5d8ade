// The sessions and the call registry refuse to run off "cm.iothread" in test builds: such a
// call ends the process instead of racing with the reactor thread.
#include "callctrl/call_control_fixture.h"
#include "session_fixture.h"

namespace session_test {
namespace {

class ThreadCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { ::testing::FLAGS_gtest_death_test_style = "threadsafe"; }
};

TEST_F(ThreadCheckTest, SessionUsedFromAnotherThreadAborts) {
  SessionHarness h;
  ASSERT_TRUE(h.listening());
  SenderClient c(Transport::Udp, h.port());
  ASSERT_TRUE(c.login());
  cm::OvixCast2UdpServerSession* session = h.onThread([&h] { return h.udpSession(); });
  ASSERT_NE(session, nullptr);
  // On its own thread the same call is fine.
  EXPECT_GT(h.onThread([session] { return session->sendText("{}"); }), 0);
  EXPECT_DEATH(session->sendText("{}"), "");
}

TEST_F(ThreadCheckTest, RegistryUsedFromAnotherThreadAborts) {
  cm::IOThread thread("cm.iothread");
  ASSERT_EQ(thread.start(true), 0);
  auto cc = std::make_unique<callctrl_test::CallControl>();
  cc->registry.setOwnerThread(&thread);
  EXPECT_EQ(runOn(thread, [&cc] { return cc->registry.hangupCall(5000000); }), 0);
  EXPECT_DEATH(cc->registry.hangupCall(5000000), "");
  cc->registry.setOwnerThread(nullptr);
  thread.stop();
  thread.join();
}

}  // namespace
}  // namespace session_test
