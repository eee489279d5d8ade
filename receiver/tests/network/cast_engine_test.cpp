// Casts against the real engine: senders of tests/support log in and set up over loopback, the
// engine opens the player channel, and the program admits, refuses, takes over and kicks out.
// Media sessions are the engine tests' stand-in (the engine has none of its own yet).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "airplay_test_lib.h"
#include "config/config_manager.h"
#include "core/media/common/ovix_cast_port_manager.h"
#include "core/media/prenda/mp_pcclient_media_session_factory.h"
#include "core/ovixcast/cm_server_app.h"
#include "core/ovixcast/mp_agent.h"
#include "core/ovixcast2/ovixcast2_session_manager.h"
#include "core/ovixcast2/ovixcast2_udp_session_manager.h"
#include "framework/function_event.h"
#include "interface/interface/cm_context.h"
#include "interface/interface/ovix_cast_context.h"
#include "interface/jni/jni_player_channel.h"
#include "media/player.h"
#include "media/player_manager.h"
#include "network/cast_protocol/cast_protocol_manager.h"
#include "network/cast_protocol/ovixcast_server.h"
#include "player_signal_recorder.h"
#include "receiver_log.h"
#include "receiver_test_env.h"
#include "sender_client/sender_client.h"
#include "support/fake_media_session.h"

namespace {

using namespace std::chrono_literals;
using ovix_receivers::config::ConfigManager;
using ovix_receivers::media::Player;
using ovix_receivers::media::PlayerManager;
using ovix_receivers::network::cast_protocol::ActiveSession;
using ovix_receivers::network::cast_protocol::CastProtocol;
using ovix_receivers::network::cast_protocol::CastProtocolManager;
using sender_client::SenderClient;
using sender_client::SetupParams;
using sender_client::Transport;

constexpr uint16_t kSignallingPort = 8190;

void set_takeover(bool on) {
  auto settings = ConfigManager::instance().receiverSettings();
  settings.takeover_mode_enabled = on;
  ConfigManager::instance().setReceiverSettings(settings);
}

template <typename Pred>
bool eventually(Pred done, std::chrono::milliseconds timeout = 3000ms) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class CastEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    airplay_test::reset();
    set_takeover(false);
    OvixCastContext::instance().setHangupWaitMs(1);
    // Timer seconds of 10 ms, so heartbeat loss shows within a moment.
    cm::OvixCast2UdpSessionManager::instance().setSecondMs(10);
    cm::OvixCast2SessionManager::instance().setSecondMs(10);
    MPAgent::instance()->setMediaSessionFactory(&factory_);
    log_mark_ = receiver_test::program_log().size();
    ASSERT_TRUE(manager_.init(QStringLiteral("Receiver"), QString(), QStringLiteral("AA:BB:CC:DD:EE:01")));
  }
  void TearDown() override {
    manager_.uninit();
    players_.clear_players();
    MPAgent::instance()->setMediaSessionFactory(&MPPCClientMediaSessionFactory::instance());
    cm::OvixCast2UdpSessionManager::instance().setSecondMs(1000);
    cm::OvixCast2SessionManager::instance().setSecondMs(1000);
    set_takeover(false);
  }

  // The listeners open on the reactor thread after InitOvixCast returns; try until they answer.
  std::unique_ptr<SenderClient> logged_in(const std::string& sender_id) {
    sender_client::LoginParams login;
    login.senderId = sender_id;
    return SenderClient::loggedIn(Transport::Tcp, kSignallingPort, 150ms, 20ms, 40, login);
  }
  static SetupParams setup_params(const std::string& name, const std::string& mac) {
    SetupParams params;
    params.name = name;
    params.mac = mac;
    return params;
  }
  std::vector<uint32_t> listed() {
    std::vector<uint32_t> ids;
    for (const ActiveSession& s : manager_.active_sessions()) {
      EXPECT_EQ(s.protocol, CastProtocol::Ovixcast);
      ids.push_back(s.id);
    }
    return ids;
  }
  uint32_t only_listed() {
    const auto ids = listed();
    return ids.size() == 1 ? ids[0] : 0;
  }
  // Runs `fn` on cm.iothread, where the engine's objects live, and waits for it.
  void on_reactor(std::function<void()> fn) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    ASSERT_EQ(CmContext::instance().app()->postEvent(new cm::FunctionEvent([fn, done] {
      fn();
      done->set_value();
    })),
              0);
    ASSERT_EQ(finished.wait_for(3s), std::future_status::ready);
  }
  size_t live_media_sessions() {
    size_t count = 0;
    on_reactor([&] { count = factory_.liveCount(); });
    return count;
  }

  // Created here and only used on cm.iothread while the engine runs.
  test_support::FakeMediaSessionFactory factory_{OvixCastPortManager::instance()};
  PlayerManager players_;
  cast_test::PlayerSignalRecorder signals_{&players_};
  CastProtocolManager manager_{&players_};
  int log_mark_ = 0;
};

TEST_F(CastEngineTest, CastIsAdmittedAndItsPlayerCreated) {
  auto sender = logged_in("sender-one");
  ASSERT_TRUE(sender) << "no login_rsp on port " << kSignallingPort;
  auto answer = sender->setup(setup_params("  Pixel 9 ", "02:00:00:00:00:01"));
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->intValue("error"), 0) << answer->text;
  const uint32_t id = only_listed();
  EXPECT_GE(id, 5000000u);
  EXPECT_LE(id, 5999999u);
  ASSERT_TRUE(players_.has_player(id));
  EXPECT_EQ(signals_.events(), (std::vector<std::string>{"created " + std::to_string(id) + " 0 [Pixel 9]"}));

  sender->hangup();
  EXPECT_TRUE(eventually([&] { return !players_.has_player(id); }));
  EXPECT_TRUE(listed().empty());
  // The engine's own lines reach the program's log under their category.
  EXPECT_TRUE(receiver_test::program_log_since(log_mark_).contains(" [OVIXCASTSDK] [info] "));
}

TEST_F(CastEngineTest, WithoutTakeoverASecondCastIsRefusedAndTheFirstPlaysOn) {
  auto first = logged_in("sender-one");
  ASSERT_TRUE(first);
  auto answer = first->setup(setup_params("First", "02:00:00:00:00:01"));
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->intValue("error"), 0);
  const uint32_t id = only_listed();

  auto second = logged_in("sender-two");
  ASSERT_TRUE(second);
  auto refused = second->setup(setup_params("Second", "02:00:00:00:00:02"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->intValue("error"), -14) << refused->text;

  EXPECT_EQ(listed(), (std::vector<uint32_t>{id}));
  EXPECT_TRUE(players_.has_player(id));
  EXPECT_TRUE(first->heartbeat());
  EXPECT_TRUE(first->quietFor(50ms));  // no hang-up came
  EXPECT_TRUE(players_.has_player(id));
}

TEST_F(CastEngineTest, WithTakeoverTheFirstIsKickedThroughTheEngine) {
  set_takeover(true);
  auto first = logged_in("sender-one");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->setup(setup_params("First", "02:00:00:00:00:01"))->intValue("error"), 0);
  const uint32_t first_id = only_listed();

  auto second = logged_in("sender-two");
  ASSERT_TRUE(second);
  auto answer = second->setup(setup_params("Second", "02:00:00:00:00:02"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->intValue("error"), 0) << answer->text;

  auto hangup = first->waitFor("hangup");
  ASSERT_TRUE(hangup) << "the first sender was not hung up";
  EXPECT_TRUE(eventually([&] { return !players_.has_player(first_id); }));
  const uint32_t second_id = only_listed();
  EXPECT_NE(second_id, first_id);
  EXPECT_TRUE(players_.has_player(second_id));
  // The destroyed signal follows the player's close, a moment after it left the list.
  const auto count = [&](const std::string& event) {
    const auto events = signals_.events();
    return std::count(events.begin(), events.end(), event);
  };
  EXPECT_TRUE(eventually([&] { return count("destroyed " + std::to_string(first_id)) == 1; }));
  EXPECT_EQ(count("created " + std::to_string(second_id) + " 0 [Second]"), 1);
  EXPECT_TRUE(receiver_test::program_log_since(log_mark_).contains(QByteArray("now start to kick out ") +
                                                                   QByteArray::number(first_id)));
}

TEST_F(CastEngineTest, HeartbeatLossEndsTheCastFromSixteenMissedTicks) {
  auto sender = logged_in("sender-one");
  ASSERT_TRUE(sender);
  SetupParams params = setup_params("Quiet", "02:00:00:00:00:01");
  params.hbInterval = 1;
  params.hbAttempts = 2;
  ASSERT_EQ(sender->setup(params)->intValue("error"), 0);
  const uint32_t id = only_listed();
  // The engine watches heartbeats from the first one on.
  ASSERT_TRUE(sender->heartbeat());
  // No more heartbeats: the engine asks at every tick from the third on; the program lets
  // counts up to 15 pass and ends the cast at 16.
  ASSERT_TRUE(eventually([&] { return !players_.has_player(id); }, 5000ms));
  const QByteArray log = receiver_test::program_log_since(log_mark_);
  EXPECT_EQ(log.count("[OvixcastServer] [error] lost heartbeat"), 1);
  EXPECT_TRUE(listed().empty());
  EXPECT_TRUE(sender->waitFor("hangup"));
}

TEST_F(CastEngineTest, KickoutOfAllHangsTheSenderUp) {
  auto sender = logged_in("sender-one");
  ASSERT_TRUE(sender);
  ASSERT_EQ(sender->setup(setup_params("Only", "02:00:00:00:00:01"))->intValue("error"), 0);
  const uint32_t id = only_listed();
  manager_.slot_all_kickout();
  EXPECT_TRUE(listed().empty());
  EXPECT_TRUE(sender->waitFor("hangup"));
  EXPECT_TRUE(eventually([&] { return !players_.has_player(id); }));
}

TEST_F(CastEngineTest, CastWhoseH265PlayerCannotStartIsEndedInTheEngine) {
  auto sender = logged_in("sender-one");
  ASSERT_TRUE(sender);
  ASSERT_EQ(sender->setup(setup_params("Hevc", "02:00:00:00:00:01"))->intValue("error"), 0);
  const uint32_t id = only_listed();
  ASSERT_TRUE(players_.has_player(id));
  players_.set_player_start([](Player&) { return false; });

  // The first access unit opens with a VPS: the stream is H.265, and its player fails.
  const uint8_t vps[] = {0, 0, 0, 1, 0x40, 0x01, 0x0C, 0x01, 0xFF, 0xFF, 0x01, 0x60};
  on_reactor([&] {
    test_support::FakeMediaSession* session = factory_.sessionOfPlayer(static_cast<int32_t>(id));
    ASSERT_NE(session, nullptr);
    ASSERT_NE(session->channel(), nullptr);
    session->channel()->onMediaFrame(vps, sizeof(vps), 0, 0);
  });
  EXPECT_TRUE(sender->waitFor("hangup")) << "the sender was not told";
  EXPECT_TRUE(eventually([&] { return live_media_sessions() == 0; })) << "the engine kept the cast";
  EXPECT_FALSE(players_.has_player(id));
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(signals_.events(), (std::vector<std::string>{"created " + std::to_string(id) + " 0 [Hevc]",
                                                         "destroyed " + std::to_string(id)}));

  // Nothing is left for "kick out all", and the next cast is admitted without takeover.
  manager_.slot_all_kickout();
  const QByteArray log = receiver_test::program_log_since(log_mark_);
  EXPECT_EQ(log.count(QByteArray("Kickout requested for player ") + QByteArray::number(id)), 1);
  EXPECT_TRUE(log.contains(QByteArray("player ") + QByteArray::number(id) + ": no H.265 player"));
  players_.set_player_start(nullptr);
  auto next = logged_in("sender-two");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->setup(setup_params("Next", "02:00:00:00:00:02"))->intValue("error"), 0);
}

}  // namespace
