// A sender casts against the real engine: InitOvixCast listens on base port + 2 over UDP and
// TCP, and the application's callback table sees the cast open, its heartbeat loss and
// recovery, and its close. Media sessions are the test double; everything else is the engine's.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "core/media/common/ovix_cast_port_manager.h"
#include "core/media/prenda/mp_pcclient_media_session_factory.h"
#include "core/ovixcast/mp_agent.h"
#include "core/ovixcast2/ovixcast2_session_manager.h"
#include "core/ovixcast2/ovixcast2_udp_session_manager.h"
#include "interface/interface/ovix_cast_context.h"
#include "ovixcast.h"
#include "sender_client/sender_client.h"
#include "support/engine_test_config.h"
#include "support/fake_media_session.h"
#include "support/log_capture.h"
#include "support/recording_callbacks.h"

namespace {

using namespace std::chrono_literals;
using sender_client::SenderClient;
using sender_client::SetupParams;
using sender_client::Transport;
using test_support::RecordingCallbacks;

constexpr uint16_t kSignallingPort = 8190;

// True when nothing else holds the port, over UDP and TCP; a sender must meet this engine only.
bool portFree(uint16_t port) {
  bool free = true;
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    const int fd = ::socket(AF_INET, type, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    free = free && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
  }
  return free;
}

class EngineSessionTest : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    // Installed before the engine's thread logs for the first time.
    test_support::LogCapture::instance().clear();
    RecordingCallbacks::instance().reset();
    OvixCastContext::instance().setHangupWaitMs(1);
    // Timer seconds of 10 ms, so heartbeat loss shows within a moment.
    cm::OvixCast2UdpSessionManager::instance().setSecondMs(10);
    cm::OvixCast2SessionManager::instance().setSecondMs(10);
    MPAgent::instance()->setMediaSessionFactory(&factory_);
    cfg_ = test_support::engineTestConfig(6, 2, "Receiver");
    cfg_.callbacks = RecordingCallbacks::instance().table();
    ASSERT_TRUE(portFree(kSignallingPort)) << "port " << kSignallingPort << " is held by another process";
    ASSERT_EQ(InitOvixCast(&cfg_), 0);
  }
  void TearDown() override {
    UninitOvixCast();
    MPAgent::instance()->setMediaSessionFactory(&MPPCClientMediaSessionFactory::instance());
    cm::OvixCast2UdpSessionManager::instance().setSecondMs(1000);
    cm::OvixCast2SessionManager::instance().setSecondMs(1000);
  }

  // The network start runs on the reactor thread after InitOvixCast returns; try until it listens.
  std::unique_ptr<SenderClient> loggedIn() {
    return SenderClient::loggedIn(GetParam(), kSignallingPort, 150ms, 20ms);
  }

  // Waits for an application event; true when it came.
  static bool sawEvent(const std::string& event, std::chrono::milliseconds timeout = 3000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const std::string& e : RecordingCallbacks::instance().events()) {
        if (e == event) return true;
      }
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  // Created here and only used on cm.iothread while the engine runs.
  test_support::FakeMediaSessionFactory factory_{OvixCastPortManager::instance()};
  OvixCastConfig cfg_;
};

TEST_P(EngineSessionTest, SenderCastsFromLoginToHangup) {
  auto c = loggedIn();
  ASSERT_TRUE(c) << "no login_rsp on port " << kSignallingPort;

  SetupParams params;
  params.name = "Pixel 9";
  params.hbInterval = 2;
  params.hbAttempts = 2;
  auto answer = c->setup(params);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->intValue("error"), 0) << answer->text;
  EXPECT_GE(answer->intValue("vport"), 20000);
  EXPECT_LE(answer->intValue("vport"), 20099);
  EXPECT_GE(answer->intValue("aport"), 20000);

  std::string open;
  for (const std::string& e : RecordingCallbacks::instance().events()) {
    if (e.rfind("open ", 0) == 0) open = e;
  }
  ASSERT_FALSE(open.empty());
  const int playerId = std::stoi(open.substr(5));
  EXPECT_GE(playerId, 5000000);
  EXPECT_LE(playerId, 5999999);
  const OvixCastSessionInfo info = RecordingCallbacks::instance().lastSessionInfo();
  EXPECT_STREQ(info.senderName, "Pixel 9");
  EXPECT_STREQ(info.senderIp, "127.0.0.1");
  const std::string id = std::to_string(playerId);

  // Heartbeats stop: once two ticks are missed the application is asked at every tick.
  ASSERT_TRUE(c->heartbeat());
  EXPECT_TRUE(sawEvent("heartbeat " + id + " 3"));
  EXPECT_TRUE(sawEvent("heartbeat " + id + " 4"));
  // They resume: the warning is cancelled.
  ASSERT_TRUE(c->heartbeat());
  EXPECT_TRUE(sawEvent("cancelwarning " + id));

  auto hungUp = c->hangup(GetParam() == Transport::Udp ? 100ms : 2000ms);
  if (GetParam() == Transport::Tcp) {
    ASSERT_TRUE(hungUp);
    EXPECT_EQ(hungUp->intValue("error"), 0);
  }
  EXPECT_TRUE(sawEvent("close " + id));
}

TEST_P(EngineSessionTest, WrongDigestIsRefusedAndNothingOpens) {
  auto c = loggedIn();
  ASSERT_TRUE(c);
  SetupParams params;
  params.tokon = sender_client::tokenDigest("not-the-token");
  auto answer = c->setup(params);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->intValue("error"), -8);
  for (const std::string& e : RecordingCallbacks::instance().events())
    EXPECT_NE(e.rfind("open ", 0), 0u) << e;
}

TEST_P(EngineSessionTest, UninitHangsUpALiveCast) {
  auto c = loggedIn();
  ASSERT_TRUE(c);
  auto answer = c->setup();
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->intValue("error"), 0);
  UninitOvixCast();
  auto hangup = c->waitFor("hangup");
  ASSERT_TRUE(hangup);
  EXPECT_EQ(hangup->intValue("session"), c->session());
  EXPECT_EQ(hangup->textValue("tokon"), c->digest());
}

INSTANTIATE_TEST_SUITE_P(BothTransports, EngineSessionTest, ::testing::Values(Transport::Udp, Transport::Tcp),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                           return info.param == Transport::Udp ? "Udp" : "Tcp";
                         });

}  // namespace
