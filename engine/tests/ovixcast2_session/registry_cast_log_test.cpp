// A whole cast through the real call registry (login without a sender id, set-up, a
// second set-up that takes the first call over, hang-up): no log line shows the session
// token or its digest.
#include "callctrl/call_control_fixture.h"
#include "session_fixture.h"

namespace session_test {
namespace {

using test_support::LogCapture;

class RegistryCastLogTest : public test_support::CallbackTableFixture,
                            public ::testing::WithParamInterface<Transport> {
 protected:
  void SetUp() override {
    installCallbacks();
    ASSERT_TRUE(h->listening());
  }
  void TearDown() override {
    h.reset();
    cc.reset();
    removeCallbacks();
  }

  // Installed before the reactor thread logs for the first time.
  LogCapture& log = LogCapture::instance();
  std::unique_ptr<callctrl_test::CallControl> cc = std::make_unique<callctrl_test::CallControl>();
  std::unique_ptr<SessionHarness> h =
      std::make_unique<SessionHarness>(10, cm::UdpAcceptornew::kIdleSweepIntervalMs, &cc->registry);
};

TEST_P(RegistryCastLogTest, TokenAsSenderIdNeverReachesTheLog) {
  SenderClient c(GetParam(), h->port());
  ASSERT_TRUE(c.isOpen());
  ASSERT_TRUE(c.login());
  const std::string token = c.token();
  const std::string digest = c.digest();
  auto first = c.setup();
  ASSERT_TRUE(first && first->intValue("error") == 0) << (first ? first->text : "no setup_rsp");
  // The same sender again: the registry hangs the earlier call up by its sender id.
  auto second = c.setup();
  ASSERT_TRUE(second && second->intValue("error") == 0) << (second ? second->text : "no setup_rsp");
  c.hangup(GetParam() == Transport::Udp ? std::chrono::milliseconds(50) : std::chrono::milliseconds(2000));
  ASSERT_TRUE(h->eventually([this] { return !cc->registry.hasCalls(); }));

  const auto lines = LogCapture::instance().lines();
  bool sawNewCall = false;
  bool sawTakeOver = false;
  for (const auto& line : lines) {
    EXPECT_EQ(line.text.find(token), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find(digest), std::string::npos) << line.text;
    if (line.text.find("New call in") != std::string::npos) {
      sawNewCall = true;
      EXPECT_NE(line.text.find("senderId:***."), std::string::npos) << line.text;
    }
    if (line.text.find("hangupCallBySenderId senderId:***") != std::string::npos) sawTakeOver = true;
  }
  EXPECT_TRUE(sawNewCall);
  EXPECT_TRUE(sawTakeOver);
}

INSTANTIATE_TEST_SUITE_P(BothTransports, RegistryCastLogTest,
                         ::testing::Values(Transport::Udp, Transport::Tcp), transportName);

}  // namespace
}  // namespace session_test
