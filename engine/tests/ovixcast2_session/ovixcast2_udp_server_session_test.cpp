// What only the UDP session does: states, the transaction table, the silent-peer close and
// the sender-id rule of its login.
#include "session_fixture.h"
#include "support/log_capture.h"

namespace session_test {
namespace {

using State = cm::OvixCast2UdpServerSession::SessionState;
using test_support::LogCapture;

class UdpSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.listening());
    log.clear();
  }

  std::unique_ptr<SenderClient> connect() {
    auto client = std::make_unique<SenderClient>(Transport::Udp, h.port());
    EXPECT_TRUE(client->isOpen());
    return client;
  }
  int32_t state() {
    return h.onThread([this] { return h.udpSession() ? h.udpSession()->state() : -1; });
  }
  std::vector<std::pair<cm::OvixCast2Call*, int32_t>> ends() {
    return h.onThread([this] { return h.user.ends; });
  }

  LogCapture& log = LogCapture::instance();
  // Seconds of 50 ms: resends come quickly, and exchanges stay for ten ticks (500 ms).
  SessionHarness h{50};
};

TEST_F(UdpSessionTest, WrongUserGetsNoAnswerAndChangesNothing) {
  auto c = connect();
  LoginParams intruder;
  intruder.user = "admin";
  EXPECT_FALSE(c->login(intruder, 150ms));
  EXPECT_EQ(state(), State::SESSION_STATE_INIT);
  EXPECT_TRUE(h.onThread([this] { return h.udpSession()->sessionDigest().empty(); }));

  // Without a login a setup is refused and fails the session.
  SetupParams params;
  params.tokon = "";
  auto refused = c->setup(params);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->intValue("error"), -8);
  EXPECT_EQ(state(), State::SESSION_STATE_FAILED);
}

TEST_F(UdpSessionTest, StatesFollowTheExchange) {
  auto c = connect();
  // One sender id throughout, so a new login does not replace the call.
  LoginParams phone;
  phone.senderId = "phone";
  ASSERT_TRUE(c->login(phone));
  EXPECT_EQ(state(), State::SESSION_STATE_LOGINED);
  // No call yet: updates are ignored, heartbeats refused with the raw token.
  EXPECT_FALSE(c->update(2, 0, 100ms));
  auto refused = c->heartbeat();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->intValue("error"), -19);
  EXPECT_EQ(refused->textValue("tokon"), c->token());

  auto accepted = c->setup();
  ASSERT_TRUE(accepted);
  EXPECT_EQ(state(), State::SESSION_STATE_CONNECTED);

  SetupParams stale;
  stale.tokon = "0000";
  ASSERT_TRUE(c->setup(stale));
  EXPECT_EQ(state(), State::SESSION_STATE_FAILED);
  // The refused setup leaves the call that the session holds.
  EXPECT_TRUE(ends().empty());

  ASSERT_TRUE(c->login(phone));
  EXPECT_EQ(state(), State::SESSION_STATE_LOGINED);
  EXPECT_FALSE(c->hangup(100ms));
  EXPECT_EQ(state(), State::SESSION_STATE_ENDED);
  EXPECT_EQ(ends().size(), 1u);
}

TEST_F(UdpSessionTest, ASecondSetupReplacesTheSessionsCall) {
  auto c = connect();
  ASSERT_TRUE(c->login());
  ASSERT_TRUE(c->setup());
  ASSERT_TRUE(c->setup());
  h.onThread([this] {
    ASSERT_EQ(h.user.newCalls.size(), 2u);
    EXPECT_EQ(h.user.ends,
              (std::vector<std::pair<cm::OvixCast2Call*, int32_t>>{{h.user.newCalls[0].call.get(), -20}}));
    ASSERT_EQ(h.udpSession()->m_calls.size(), 1u);
    EXPECT_EQ(h.udpSession()->m_calls.begin()->second, h.user.newCalls[1].call);
  });
}

TEST_F(UdpSessionTest, LoginWithAnotherSenderIdEndsTheCall) {
  auto c = connect();
  LoginParams a;
  a.senderId = "phone-a";
  ASSERT_TRUE(c->login(a));
  ASSERT_TRUE(c->setup());
  ASSERT_TRUE(c->login(a));  // the same sender id keeps the call
  EXPECT_TRUE(ends().empty());

  LoginParams b;
  b.senderId = "phone-b";
  ASSERT_TRUE(c->login(b));
  ASSERT_EQ(ends().size(), 1u);
  EXPECT_EQ(ends()[0].second, -20);
  EXPECT_EQ(h.onThread([this] { return h.udpSession()->senderId(); }), "phone-b");
  EXPECT_EQ(log.find(LOG_WARN, "diff senderid old :phone-a ,cur:phone-b").size(), 1u);
}

TEST_F(UdpSessionTest, ResentRequestsGetTheStoredAnswerByteForByte) {
  auto c = connect();
  LoginParams withResends;
  withResends.ft = 1;
  auto first = c->login(withResends);
  ASSERT_TRUE(first);
  EXPECT_TRUE(h.onThread([this] { return h.udpSession()->transactionsOn(); }));
  const std::string loginText = c->lastSentText();

  ASSERT_TRUE(c->sendText(loginText));
  auto again = c->waitFor("login_rsp");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text, first->text);
  // No new token was made for the copy.
  EXPECT_EQ(h.onThread([this] { return h.udpSession()->sessionDigest(); }), c->digest());

  // A refusal is the stored answer too, so a sender that missed it hears it again.
  SetupParams stale;
  stale.tokon = "STALE";
  auto refused = c->setup(stale);
  ASSERT_TRUE(refused);
  ASSERT_TRUE(c->sendText(c->lastSentText()));
  auto refusedAgain = c->waitFor("setup_rsp");
  ASSERT_TRUE(refusedAgain);
  EXPECT_EQ(refusedAgain->text, refused->text);

  auto accepted = c->setup();
  ASSERT_TRUE(accepted);
  ASSERT_TRUE(c->sendText(c->lastSentText()));
  auto acceptedAgain = c->waitFor("setup_rsp");
  ASSERT_TRUE(acceptedAgain);
  EXPECT_EQ(acceptedAgain->text, accepted->text);
  EXPECT_EQ(h.onThread([this] { return h.user.newCalls.size(); }), 1u);

  // A login without "ft" turns the table off.
  ASSERT_TRUE(c->login());
  EXPECT_FALSE(h.onThread([this] { return h.udpSession()->transactionsOn(); }));
}

TEST_F(UdpSessionTest, ReceiverRequestsAreResentUntilAnswered) {
  auto c = connect();
  LoginParams withResends;
  withResends.ft = 1;
  ASSERT_TRUE(c->login(withResends));
  ASSERT_TRUE(c->setup());
  h.onThread([this] { return h.user.newCalls.back().call->update(2, 0); });
  auto update = c->waitFor("update");
  ASSERT_TRUE(update);
  // The next check tick sends it twice more.
  auto resent = c->waitFor("update");
  ASSERT_TRUE(resent);
  EXPECT_EQ(resent->text, update->text);
  ASSERT_TRUE(c->waitFor("update"));

  Json::Value answer(Json::objectValue);
  answer["msg"] = "common_rsp";
  answer["seq"] = update->intValue("seq");
  answer["tokon"] = c->digest();
  answer["error"] = 0;
  ASSERT_TRUE(c->send(answer));
  // Answered: the following ticks, which would resend it, stay quiet.
  EXPECT_TRUE(c->quietFor(250ms));
}

class UdpIdleTest : public ::testing::Test {
 protected:
  LogCapture& log = LogCapture::instance();
  // Idle sweeps every 5 ms: a peer is forgotten after 12 silent sweeps.
  SessionHarness h{1000, 5};
};

TEST_F(UdpIdleTest, SilentPeerIsForgottenAndItsCallEnded) {
  ASSERT_TRUE(h.listening());
  SenderClient c(Transport::Udp, h.port());
  ASSERT_TRUE(c.login());
  ASSERT_TRUE(c.setup());
  ASSERT_TRUE(h.eventually([this] { return h.udpSessions->sessions().empty(); }));
  h.onThread([this] {
    ASSERT_EQ(h.user.ends.size(), 1u);
    EXPECT_EQ(h.user.ends[0].second, -21);
  });
}

}  // namespace
}  // namespace session_test
