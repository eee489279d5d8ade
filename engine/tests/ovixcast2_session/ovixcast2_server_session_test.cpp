// What only the TCP session does: its login answer, messages without "seq", unchecked
// heartbeats, and the close after a connection error.
#include "session_fixture.h"
#include "support/log_capture.h"

namespace session_test {
namespace {

using test_support::LogCapture;
using Ends = std::vector<std::pair<cm::OvixCast2Call*, int32_t>>;

// Runs the TCP session behind a real loopback client. The harness's user object records new calls
// and ends, and the tests compare those records with what the client receives.
class TcpSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.listening());
    log.clear();
  }

  std::unique_ptr<SenderClient> connect() {
    auto client = std::make_unique<SenderClient>(Transport::Tcp, h.port());
    EXPECT_TRUE(client->isOpen());
    return client;
  }
  // Returns a copy made inside onThread, so a comparison works on a snapshot and not on the live
  // list.
  Ends ends() {
    return h.onThread([this] { return h.user.ends; });
  }
  // The raw pointer serves only for identity checks; the recorded entry keeps the ownership. Null
  // means that no call has been recorded.
  cm::OvixCast2Call* lastCall() {
    return h.onThread(
        [this] { return h.user.newCalls.empty() ? nullptr : h.user.newCalls.back().call.get(); });
  }

  LogCapture& log = LogCapture::instance();
  // Declared after the log reference, so the capture exists before the harness is built.
  SessionHarness h{10};
};

TEST_F(TcpSessionTest, WrongUserIsAnsweredMinusOneAndItsTokenIsNotTaken) {
  auto c = connect();
  LoginParams intruder;
  intruder.user = "admin";
  auto refused = c->login(intruder);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->intValue("error"), -1);
  EXPECT_EQ(refused->intValue("version"), 2);
  EXPECT_EQ(refused->intValue("ft"), 0);
  const std::string intruderDigest = sender_client::tokenDigest(refused->textValue("tokon"));
  ASSERT_FALSE(refused->textValue("tokon").empty());

  // The refused login still handed out a token. A setup with its digest must fail, which shows
  // that the session did not adopt it.
  SetupParams withIntruderToken;
  withIntruderToken.tokon = intruderDigest;
  auto setup = c->setup(withIntruderToken);
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->intValue("error"), -8);

  // A wrong-user login after a good one leaves the good token in force.
  ASSERT_TRUE(c->login());
  // The client's own digest must still match the earlier login for the next setup to pass.
  ASSERT_TRUE(c->login(intruder));
  auto accepted = c->setup();
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->intValue("error"), 0);
}

TEST_F(TcpSessionTest, MessagesWithoutSeqAreHandledAndHeartbeatsAreNotChecked) {
  auto c = connect();
  ASSERT_TRUE(c->sendText(R"({"msg":"heart_beat","tokon":"anything","session":77})"));
  auto beat = c->waitFor("heart_beat");
  ASSERT_TRUE(beat);
  EXPECT_EQ(beat->intValue("error"), 0);
  // A message without "seq" is answered with 0.
  EXPECT_EQ(beat->intValue("seq"), 0);
  // The answer names the session's real id, not the 77 that was sent, while the token text is
  // echoed unchanged.
  EXPECT_EQ(beat->intValue("session"), 1000001);
  EXPECT_EQ(beat->textValue("tokon"), "anything");

  // Names the session does not handle get no answer.
  ASSERT_TRUE(c->sendText(R"({"msg":"media_status","seq":4})"));
  EXPECT_TRUE(c->quietFor(100ms));
}

TEST_F(TcpSessionTest, ASecondSetupReplacesTheCallWithoutEndingIt) {
  auto c = connect();
  ASSERT_TRUE(c->login());
  ASSERT_TRUE(c->setup());
  ASSERT_TRUE(c->setup());
  LoginParams other;
  other.senderId = "another";
  ASSERT_TRUE(c->login(other));  // only logged, the call stays
  h.onThread([this] {
    ASSERT_EQ(h.user.newCalls.size(), 2u);
    EXPECT_TRUE(h.user.ends.empty());
    // The user saw two calls and no end, yet the session keeps one entry, and it is the second
    // call.
    ASSERT_EQ(h.tcpSession()->m_calls.size(), 1u);
    EXPECT_EQ(h.tcpSession()->m_calls.begin()->second, h.user.newCalls[1].call);
  });
}

TEST_F(TcpSessionTest, WriteErrorClosesTheSessionAfterTheHandler) {
  h.onThread([this] {
    // The error is raised while the setup is still being handled, so the close has to wait until
    // the answer is out.
    h.user.duringNewCall = [this](cm::OvixCast2Call&) { h.tcpSession()->onError(-6); };
    return 0;
  });
  auto c = connect();
  ASSERT_TRUE(c->login());
  auto accepted = c->setup();
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->intValue("error"), 0);
  // The accepted call was stored, then ended with the error once the posted close ran.
  ASSERT_TRUE(h.eventually([this] { return h.tcpSessions->sessions().empty(); }));
  EXPECT_EQ(ends(), (Ends{{lastCall(), -6}}));
  EXPECT_FALSE(c->receive(500ms));
  EXPECT_TRUE(c->link().peerClosed());
}

TEST_F(TcpSessionTest, OverlongTextClosesTheSessionWithItsReason) {
  auto c = connect();
  ASSERT_TRUE(c->login());
  ASSERT_TRUE(c->setup());
  // The end reason is -1 here, which sets this case apart from the -6 of a peer that closes.
  ASSERT_TRUE(c->link().sendBytes(std::string(3000, 'x')));
  ASSERT_TRUE(h.eventually([this] { return h.tcpSessions->sessions().empty(); }));
  EXPECT_EQ(ends(), (Ends{{lastCall(), -1}}));
}

TEST_F(TcpSessionTest, PeerCloseEndsTheCallAndForgetsTheSession) {
  auto c = connect();
  ASSERT_TRUE(c->login());
  ASSERT_TRUE(c->setup());
  // No hangup is sent first, so the end must come from the lost connection alone.
  c->link().close();
  ASSERT_TRUE(h.eventually([this] { return h.tcpSessions->sessions().empty(); }));
  EXPECT_EQ(ends(), (Ends{{lastCall(), -6}}));
}

}  // namespace
}  // namespace session_test
