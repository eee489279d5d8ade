/*
 * Posts the application's requests as events to a reactor thread and checks that each finds its
 * call by player id, or logs an error when there is none. The calls are placed in the engine's own
 * `CallManager` and `MPAgent` instances, which outlast a single test, so the fixture puts in a
 * fake media factory and ends all calls afterwards. `post` returns once the event has run, so sent
 * messages and log lines can be read straight away.
 */
#include "call_control_fixture.h"
#include "common/logger.h"
#include "core/ovixcast/cm_server_events.h"
#include "framework/io_thread.h"
#include "run_on_thread.h"

namespace callctrl_test {
namespace {

using Strings = std::vector<std::string>;

// The posted requests run against the engine's own agent and registry, on a reactor thread.
class EventsTest : public CallbackTableFixture {
 protected:
  void SetUp() override {
    installCallbacks();
    ASSERT_EQ(thread_.start(true), 0);
    runOn(thread_, [this] {
      factory_ = std::make_unique<FakeMediaSessionFactory>(OvixCastPortManager::instance());
      // The agent gets a plain pointer while the fixture keeps ownership, so the factory has to
      // outlive the sessions made from it.
      MPAgent::instance()->setMediaSessionFactory(factory_.get());
      cm::CallManager::instance();
    });
  }
  void TearDown() override {
    runOn(thread_, [this] {
      // Ends the calls while the factory that made their sessions still exists; the reset below
      // must stay second.
      cm::CallManager::instance()->endAllCalls();
      factory_.reset();
    });
    thread_.stop();
    thread_.join();
    removeCallbacks();
  }

  Placed place(const std::string& senderId) {
    Placed p{nullptr, -1};
    runOn(thread_, [&] {
      // Each leg gets a new session number, even when the same sender id is placed twice.
      auto leg = std::make_shared<FakeOvixCast2Call>(senderId, ++sessionId_);
      Cast2HostInfo host;
      std::strcpy(host.IpAddr, "10.0.0.5");
      host.deviceType = 1;
      Cast2SenderInfo sender;
      std::strncpy(sender.senderId, senderId.c_str(), sizeof(sender.senderId) - 1);
      p = {leg,
           cm::CallManager::instance()->onOvixCast2NewCall(leg, 0, 0, 1, 0, 0, 1, 0, &host, &sender, {})};
    });
    return p;
  }

  void post(cm::IEvent* event) {
    ASSERT_EQ(thread_.postEvent(event), 0);
    // Events run in the order posted, so once the empty work item of `drain` is done, the request
    // before it is done too.
    drain(thread_);
  }

  cm::IOThread thread_{"cm.iothread"};
  std::unique_ptr<FakeMediaSessionFactory> factory_;
  int32_t sessionId_ = 0;
};

TEST_F(EventsTest, KickOutOfAnUnknownPlayerLogsOneErrorLine) {
  Placed live = place("a");
  ASSERT_EQ(live.answer, 0);
  LogCapture::instance().clear();
  // 42 was never given out as a player id. The live call is there to show that a failed lookup
  // does not hang up some other call.
  post(new HangupChannelEvent(42));
  const Strings errors = LogCapture::instance().atLevel(LOG_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("HangupChannelEvent failed,can not find session,playerId:42"), std::string::npos);
  EXPECT_EQ(live.leg->sent, Strings{"accept"});
}

TEST_F(EventsTest, RequestsReachTheCallNowHoldingThePlayer) {
  Placed first = place("sender-1");
  Placed second = place("sender-1");
  ASSERT_EQ(second.answer, 0);
  // The player keeps the id it was opened with, the channel id of the first call, although the
  // second call now holds it.
  const int32_t player = first.channelId();
  OvixCastMediaInfoList list{};
  list.entries[0] = {1, 1920, 1080, 30, 4000};
  list.count = 1;
  auto* update = new UpdateMediaParameterEvent(player, list);
  // The request keeps the values of the moment it was made.
  list.entries[0].width = 640;
  // Both requests reach the sender at once. The three second gap applies to the media session's
  // own key frame requests, not to those of the application.
  post(new AppReqIFrameEvent(player));
  post(new AppReqIFrameEvent(player));
  post(new AppPausePlayingEvent(player));
  post(new AppResumePlayingEvent(player));
  post(update);
  post(new HangupChannelEvent(player));
  EXPECT_EQ(first.leg->sent, (Strings{"accept", "hangup"}));
  EXPECT_EQ(second.leg->sent, (Strings{"accept", "update 2 0", "update 2 0", "update 5 0", "update 6 0",
                                       "update_media 30 30 4000 1 1920 1080", "hangup"}));
  // One open and one close cover both calls, as the second took over the player of the first.
  EXPECT_EQ(RecordingCallbacks::instance().eventsOf(player), (Strings{"open", "close"}));
}

TEST_F(EventsTest, RequestsForAnUnknownPlayerNameTheirWorkItem) {
  // The content does not matter here: the lookup of player 7 fails, so the list is never sent.
  const OvixCastMediaInfoList list{};
  post(new AppReqIFrameEvent(7));
  post(new AppPausePlayingEvent(7));
  post(new AppResumePlayingEvent(7));
  post(new UpdateMediaParameterEvent(7, list));
  EXPECT_EQ(
      LogCapture::instance().find(LOG_ERROR, "ReqIFrameEvent failed,can not find session,playerId:7").size(),
      1u);
  EXPECT_EQ(LogCapture::instance()
                .find(LOG_ERROR, "AppPausePlayingEvent failed,can not find session,playerId:7")
                .size(),
            1u);
  EXPECT_EQ(LogCapture::instance()
                .find(LOG_ERROR, "AppResumePlayingEvent failed,can not find session,playerId:7")
                .size(),
            1u);
  EXPECT_EQ(LogCapture::instance()
                .find(LOG_ERROR, "UpdateMediaParameterEvent failed,can not find session,playerId:7")
                .size(),
            1u);
}

}  // namespace
}  // namespace callctrl_test
