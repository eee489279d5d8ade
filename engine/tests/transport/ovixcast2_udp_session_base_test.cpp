/*
 * Checks the UDP session base: one datagram is one text, a send is one datagram, and a session
 * closes when idle, on error or when its acceptor goes. The handler makes a session from a new
 * peer's first datagram, so tests begin with open(). The acceptor, the sessions and the tests'
 * looks into them stay on the reactor thread through runOn.
 */
#include "core/ovixcast2/ovixcast2_udp_session_base.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cast2_fakes.h"
#include "core/ovixcast/close_reason.h"
#include "core/ovixcast/i_new_udp_connection_handler.h"
#include "core/ovixcast/udp_acceptornew.h"
#include "core/ovixcast/udp_connection.h"
#include "recording_session.h"
#include "transport_test_support.h"

namespace {

using namespace transport_test;

using TestUdpSession = RecordingSession<cm::OvixCast2UdpSessionBase>;

struct UdpSessionHandler : cm::INewUdpConnectionHandler {
  void onNewUdpConnection(cm::UdpConnection* connection) override {
    sessions.push_back(std::make_unique<TestUdpSession>(callUser, connection));
  }
  cm::OvixCast2CallUser* callUser = nullptr;
  std::vector<std::unique_ptr<TestUdpSession>> sessions;
};

class OvixCast2UdpSessionBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handler_.callUser = &callUser_;
    ASSERT_EQ(thread_.start(true), 0);
    port_ = freePort(SOCK_DGRAM);
    ASSERT_EQ(runOn(thread_,
                    [this] {
                      acceptor_ = std::make_unique<cm::UdpAcceptornew>(&thread_, &handler_);
                      return acceptor_->startListen(port_, kLoopback);
                    }),
              0);
    // One bound socket serves a whole test, so its datagrams share a source address and replies
    // have somewhere to go.
    ASSERT_TRUE(peer_.bindLoopback());
  }
  void TearDown() override {
    runOn(thread_, [this] {
      // The acceptor goes first, while the sessions that its closing connections report to still
      // exist.
      acceptor_.reset();
      handler_.sessions.clear();
      return 0;
    });
    thread_.stop();
    thread_.join();
  }
  // The first datagram makes the session.
  void open(const std::string& first) {
    peer_.sendTo(port_, first);
    // Waits for the text as well as the session, since later checks count texts from this first
    // one.
    ASSERT_TRUE(eventually(
        thread_, [this] { return !handler_.sessions.empty() && !handler_.sessions[0]->texts.empty(); }));
  }
  template <class F>
  auto onSession(F fn) {
    return runOn(thread_, [this, fn] { return fn(*handler_.sessions[0]); });
  }

  cm::IOThread thread_{"cm.iothread"};
  FakeCallUser callUser_;
  UdpSessionHandler handler_;
  std::unique_ptr<cm::UdpAcceptornew> acceptor_;
  uint16_t port_ = 0;
  PeerSocket peer_{SOCK_DGRAM};
};

TEST_F(OvixCast2UdpSessionBaseTest, OneTextPerDatagramCutAtNul) {
  open("{\"msg\":\"login\"}");
  // 25 bytes: the 20-byte text, a NUL and four bytes that must be dropped.
  peer_.sendTo(port_, std::string("{\"msg\":\"heart_beat\"}\0junk", 25));
  ASSERT_TRUE(eventually(thread_, [this] { return handler_.sessions[0]->texts.size() == 2; }));
  EXPECT_EQ(onSession([](TestUdpSession& s) { return s.texts; }),
            (std::vector<std::string>{"{\"msg\":\"login\"}", "{\"msg\":\"heart_beat\"}"}));
  // A second datagram from the same address joins the existing session.
  EXPECT_EQ(runOn(thread_, [this] { return handler_.sessions.size(); }), 1u);
}

TEST_F(OvixCast2UdpSessionBaseTest, SendTextIsExactlyOneDatagramWithSecretsMasked) {
  LogCapture& logs = LogCapture::start();
  open("{\"msg\":\"login\"}");
  const std::string text = "{\"msg\":\"setup_rsp\",\"pass\":\"hunter2\",\"seq\":3}";
  // The result is the datagram's byte count, with no NUL added, where the TCP session returns 0.
  EXPECT_EQ(onSession([text](TestUdpSession& s) { return s.sendText(text); }), static_cast<int>(text.size()));
  EXPECT_EQ(peer_.readDatagram(), text);

  auto lines = logs.containing("send msg udp :");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("hunter2"), std::string::npos) << lines[0];
}

TEST_F(OvixCast2UdpSessionBaseTest, IdleDropEndsCallsAndForgetsConnection) {
  open("{\"msg\":\"login\"}");
  auto calls = onSession([](TestUdpSession& s) { return addTwoCalls(s); });
  runOn(thread_, [this] {
    // Sweeping by hand reaches the idle limit without waiting, and doing it in one task lets no
    // datagram come between the sweeps.
    for (int i = 0; i < cm::UdpConnection::kIdleSweepLimit; ++i) acceptor_->checkIdleConnections();
    return 0;
  });
  onSession([&](TestUdpSession& s) {
    EXPECT_EQ(s.sessionCloses, std::vector<int>{cm::kCloseUdpIdle});
    EXPECT_EQ(callUser_.ends, (std::vector<std::pair<cm::OvixCast2Call*, int>>{
                                  {calls[0], cm::kCloseUdpIdle}, {calls[1], cm::kCloseUdpIdle}}));
    EXPECT_TRUE(s.m_calls.empty());
    EXPECT_EQ(s.m_connection, nullptr);
    EXPECT_EQ(s.sendText("{\"msg\":\"hangup\"}"), 0);  // nothing to send through
    return 0;
  });
}

TEST_F(OvixCast2UdpSessionBaseTest, ErrorClosesTheSession) {
  open("{\"msg\":\"login\"}");
  onSession([](TestUdpSession& s) {
    s.onError(cm::kCloseConnectionEnded);
    EXPECT_EQ(s.sessionCloses, std::vector<int>{cm::kCloseConnectionEnded});
    EXPECT_EQ(s.m_connection, nullptr);
    return 0;
  });
  // The connection stays in the table but no longer reaches the closed session.
  peer_.sendTo(port_, "{\"msg\":\"late\"}");
  // A datagram that must not arrive gives nothing to poll for, so the test waits a fixed time; the
  // one text is from open().
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(onSession([](TestUdpSession& s) { return s.texts.size(); }), 1u);
}

TEST_F(OvixCast2UdpSessionBaseTest, DestroyedSessionIsNotReachedByItsConnection) {
  open("{\"msg\":\"login\"}");
  runOn(thread_, [this] {
    // Destroys the session while the acceptor still has its connection; the datagrams and the
    // sweep below then use that connection without its user.
    handler_.sessions.clear();
    return 0;
  });
  peer_.sendTo(port_, "{\"msg\":\"heart_beat\"}");
  peer_.sendTo(port_, "{\"msg\":\"heart_beat\"}");
  std::this_thread::sleep_for(30ms);
  runOn(thread_, [this] {
    acceptor_->checkIdleConnections();
    return 0;
  });
}

TEST_F(OvixCast2UdpSessionBaseTest, AcceptorGoingClosesSessions) {
  open("{\"msg\":\"login\"}");
  onSession([&](TestUdpSession& s) {
    // Reset inside the task so the closes can be checked at once, on a session that is still
    // alive. TearDown then resets an empty pointer, which does nothing.
    acceptor_.reset();
    EXPECT_EQ(s.sessionCloses, std::vector<int>{cm::kCloseConnectionEnded});
    EXPECT_EQ(s.m_connection, nullptr);
    return 0;
  });
}

}  // namespace
