/*
 * Places calls through `cc` and checks how they are accepted, refused, replaced, serviced and
 * ended. Results are read from three records: `leg->sent` holds what the sender was told,
 * `events()` what the application was told, and `LogCapture` the log lines. Expected ids and ports
 * rest on a new call control starting at channel 5000000 and port 20000, so the order of the
 * `place` calls in a test matters. Loops that need those starting values again build a new
 * `CallControl` for each case.
 */
#include "call_control_fixture.h"
#include "common/logger.h"

namespace callctrl_test {
namespace {

using Strings = std::vector<std::string>;

TEST_F(CallControlTest, ChannelIdsAreSequentialAndRefusalsConsumeTheirs) {
  Placed first = cc->place({"a"});
  RecordingCallbacks::instance().setAcceptOpen(false);
  Placed refused = cc->place({"b"});
  RecordingCallbacks::instance().setAcceptOpen(true);
  Placed third = cc->place({"c"});
  // The id is drawn before the application is asked, since the open event already carries it. The
  // refused sender has therefore used up 5000001 and the next one gets 5000002.
  EXPECT_EQ(first.channelId(), 5000000);
  EXPECT_EQ(refused.channelId(), 5000001);
  EXPECT_EQ(third.channelId(), 5000002);
  EXPECT_EQ(first.answer, 0);
  EXPECT_EQ(refused.answer, 1);
  EXPECT_EQ(third.answer, 0);
  EXPECT_EQ(refused.leg->sent, Strings{"reject -14"});
  EXPECT_EQ(cc->registry.callCount(), 2u);
}

TEST_F(CallControlTest, FullSessionTableIsAnsweredMinus14WithoutTakingPorts) {
  cc->maxSessions = 1;
  Placed live = cc->place({"a"});
  ASSERT_EQ(live.answer, 0);
  // Cleared so that the count below covers the second call only.
  LogCapture::instance().clear();
  Placed second = cc->place({"b"});
  EXPECT_EQ(second.leg->sent, Strings{"reject -14"});
  // A full table is logged as reason -15 while the sender reads -14, the same code as for a
  // refusal by the application, so the log line is what tells the two apart.
  EXPECT_EQ(LogCapture::instance().find(LOG_INFO, "end for reason: -15.").size(), 1u);
  EXPECT_EQ(live.leg->sent, Strings{"accept"});
  // The live call took 20000, 20002, 20004; the refused one took nothing.
  EXPECT_EQ(cc->ports.GetFreePort(), 20006);
}

TEST_F(CallControlTest, NoSessionLimitWhenZero) {
  cc->maxSessions = 0;
  // Distinct sender ids keep the calls from replacing one another, so eight placements must leave
  // eight sessions.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(cc->place({"s" + std::to_string(i)}).answer, 0) << i;
  EXPECT_EQ(cc->agent.sessionCount(), 8u);
}

TEST_F(CallControlTest, AcceptedCallIsAnsweredWithItsPortsAndMaskedTransport) {
  struct Case {
    uint32_t deviceType;
    int32_t expectedMport;
  };
  // Types 4, 3, 6, 13 and 14 are answered with mport 0, while 1 and 5 get the third port, 20004.
  for (const Case& c :
       {Case{1, 20004}, Case{4, 0}, Case{3, 0}, Case{6, 0}, Case{13, 0}, Case{14, 0}, Case{5, 20004}}) {
    // A new call control starts its ports at 20000 again, which lets each case expect the same
    // numbers.
    cc = std::make_unique<CallControl>();
    LogCapture::instance().clear();
    Placed p = cc->place({"a", "10.0.0.5", c.deviceType, "Pixel", 3});
    ASSERT_EQ(p.leg->sent, Strings{"accept"}) << c.deviceType;
    EXPECT_EQ(p.leg->accepted.aport, 20000) << c.deviceType;
    EXPECT_EQ(p.leg->accepted.vport, 20002) << c.deviceType;
    EXPECT_EQ(p.leg->accepted.mport, c.expectedMport) << c.deviceType;
    EXPECT_EQ(p.leg->accepted.v_tran_ft, 1) << c.deviceType;
    // The sender asks for transport 3 (binary 11) and is answered 1 (binary 01). Both values
    // appear in one log line.
    EXPECT_EQ(LogCapture::instance().find(LOG_INFO, "src v_tran_ft:3 final v_tran_ft:1").size(), 1u);
  }
}

TEST_F(CallControlTest, SenderNameReachesTheApplicationCutToItsField) {
  Placed p = cc->place({"a", "10.0.0.5", 1, std::string(70, 'x')});
  ASSERT_EQ(p.answer, 0);
  const OvixCastSessionInfo info = RecordingCallbacks::instance().lastSessionInfo();
  // 70 characters go in and 63 come out. The cut text must still end in a NUL, as the application
  // reads it as a C string.
  EXPECT_EQ(std::string(info.senderName), std::string(63, 'x'));
  EXPECT_STREQ(info.senderIp, "10.0.0.5");
  EXPECT_STREQ(info.senderMac, "aa:bb:cc:dd:ee:ff");
}

TEST_F(CallControlTest, ReturningSenderKeepsItsPlayer) {
  Placed first = cc->place({"sender-1"});
  Placed second = cc->place({"sender-1"});
  ASSERT_EQ(second.answer, 0);
  EXPECT_EQ(second.channelId(), 5000001);
  // The earlier call is replaced: accepted first, then hung up.
  EXPECT_EQ(first.leg->sent, (Strings{"accept", "hangup"}));
  EXPECT_EQ(cc->registry.callCount(), 1u);
  // No second open is reported: the application goes on with player 5000000 while the call behind
  // it changes from channel 5000000 to 5000001.
  EXPECT_EQ(events(), Strings{"open 5000000"});
  // From here on the player id and the channel id of this session differ, so a lookup by player
  // must lead to the newer channel.
  BaseMediaSession* found = cc->agent.findSessionByPlayerId(5000000);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->getChannelId(), 5000001);
  // The hangup names the channel, 5000001, but the application must be told to close the player it
  // knows, 5000000.
  cc->registry.hangupCall(second.channelId());
  EXPECT_EQ(events(), (Strings{"open 5000000", "close 5000000"}));
}

TEST_F(CallControlTest, SameSenderIdFromAnotherAddressGetsItsOwnPlayer) {
  Placed first = cc->place({"sender-1", "10.0.0.5"});
  Placed second = cc->place({"sender-1", "10.0.0.99"});
  ASSERT_EQ(second.answer, 0);
  // A player is taken over only when both id and address match. The shared sender id still ends
  // the earlier call, but only after the new player is open.
  EXPECT_EQ(events(), (Strings{"open 5000000", "open 5000001", "close 5000000"}));
  EXPECT_EQ(cc->agent.findSessionByPlayerId(5000000), nullptr);
}

TEST_F(CallControlTest, SendersWithoutIdNeverShareAPlayerNorEndEachOther) {
  Placed a = cc->place({""});
  Placed b = cc->place({""});
  // Both senders have the same address and the same empty id. An empty id counts as no identity,
  // so the second is not taken for a return of the first.
  EXPECT_EQ(events(), (Strings{"open 5000000", "open 5000001"}));
  EXPECT_EQ(a.leg->sent, Strings{"accept"});
  EXPECT_EQ(cc->registry.callCount(), 2u);
  // An empty id must match no call here, or this would hang up senders that merely lack one.
  cc->registry.hangupCallBySenderId("");
  EXPECT_EQ(cc->registry.callCount(), 2u);
}

TEST_F(CallControlTest, FailedSetUpGivesOpenThenCloseAndReturnsItsPorts) {
  struct Case {
    const char* what;
    bool refuseOpen;
    int failCode;
    bool noSession;
    Strings expected;
  };
  // Each row fails at another stage. Without a media session the application is never asked, so it
  // sees nothing; in the other two rows the open was already reported and needs its close.
  const Case cases[] = {
      {"application refuses", true, 0, false, {"open 5000000", "close 5000000"}},
      {"media fails after open", false, -7, false, {"open 5000000", "close 5000000"}},
      {"no media session", false, 0, true, {}},
  };
  for (const Case& c : cases) {
    cc = std::make_unique<CallControl>();
    // Room for exactly one call, so the next set-up shows whether the ports came back.
    cc->ports.setPortRange(20000, 20004);
    RecordingCallbacks::instance().reset();
    RecordingCallbacks::instance().setAcceptOpen(!c.refuseOpen);
    if (c.failCode != 0) cc->factory.failNextSetup(c.failCode);
    if (c.noSession) cc->factory.refuseNextCreate();
    Placed p = cc->place({"a"});
    EXPECT_EQ(p.leg->sent, Strings{"reject -14"}) << c.what;
    EXPECT_EQ(events(), c.expected) << c.what;
    // A failed set-up must also give up the media session it had created.
    EXPECT_EQ(cc->factory.liveCount(), 0u) << c.what;
    RecordingCallbacks::instance().setAcceptOpen(true);
    // This call needs 20000, 20002 and 20004, the whole range, so a single port kept by the failed
    // set-up would have it refused.
    EXPECT_EQ(cc->place({"b"}).answer, 0) << c.what;
  }
}

TEST_F(CallControlTest, FailedSetUpOfAReturningSenderGivesThePlayerBack) {
  Placed first = cc->place({"sender-1"});
  // Armed only after the first call stands, so it is the returning call that fails, at a point
  // where it may already have taken over the player.
  cc->factory.failNextSetup(-7);
  Placed second = cc->place({"sender-1"});
  EXPECT_EQ(second.leg->sent, Strings{"reject -14"});
  EXPECT_EQ(first.leg->sent, Strings{"accept"});
  FakeMediaSession* old = cc->session(first);
  ASSERT_NE(old, nullptr);
  ASSERT_NE(old->channel(), nullptr);
  const uint8_t frame[3] = {1, 2, 3};
  // A frame sent through the old session must still arrive at player 5000000, which shows that the
  // channel was handed back and not just left unclosed.
  old->channel()->onMediaFrame(frame, 3, 40, 0);
  EXPECT_EQ(events(), (Strings{"open 5000000", "video 5000000 3 40"}));
}

TEST_F(CallControlTest, ExhaustedPortRangeIsRefusedAndTakesNothing) {
  // Ports are handed out in steps of two, so this range holds 20000 and 20002 only, one less than
  // a sender with a cursor stream needs.
  cc->ports.setPortRange(20000, 20002);
  Placed withCursor = cc->place({"a", "10.0.0.5", 1});
  EXPECT_EQ(withCursor.leg->sent, Strings{"reject -14"});
  // The ports are taken before the application is asked, so running out of them leaves no open
  // event and no close to match it.
  EXPECT_EQ(events(), Strings{});
  EXPECT_EQ(LogCapture::instance().find(LOG_ERROR, "no free media port").size(), 1u);
  // Two ports are enough for a sender without a cursor stream, so none stayed taken.
  Placed withoutCursor = cc->place({"b", "10.0.0.6", 4});
  EXPECT_EQ(withoutCursor.answer, 0);
}

TEST_F(CallControlTest, SweepEndsEveryDeadSession) {
  Placed a = cc->place({"a"});
  Placed b = cc->place({"b"});
  Placed c = cc->place({"c"});
  // The dead sessions were placed on both sides of a live one, so a sweep that stopped after its
  // first removal, or lost its place, would be noticed.
  cc->session(a)->alive = false;
  cc->session(c)->alive = false;
  cc->agent.checkMediaSessions();
  EXPECT_EQ(a.leg->sent, (Strings{"accept", "hangup"}));
  EXPECT_EQ(b.leg->sent, Strings{"accept"});
  EXPECT_EQ(c.leg->sent, (Strings{"accept", "hangup"}));
  EXPECT_EQ(cc->registry.callCount(), 1u);
  EXPECT_EQ(cc->agent.sessionCount(), 1u);
  EXPECT_EQ(RecordingCallbacks::instance().eventsOf(a.channelId()), (Strings{"open", "close"}));
  EXPECT_EQ(RecordingCallbacks::instance().eventsOf(c.channelId()), (Strings{"open", "close"}));
}

TEST_F(CallControlTest, KeyFrameRequestsAreThreeSecondsApart) {
  Placed p = cc->place({"a"});
  FakeMediaSession* s = cc->session(p);
  const uint64_t setUp = cc->now;
  // The gap is first counted from set-up: 0, 1000 and 2900 are dropped and 3000 is sent. It then
  // restarts at the last request sent, so 4000 and 5999 (2999 later) are dropped and 6000 is sent.
  for (uint64_t after : {0u, 1000u, 2900u, 3000u, 4000u, 5999u, 6000u}) {
    cc->now = setUp + after;
    s->requestIFrame();
  }
  EXPECT_EQ(p.leg->sent, (Strings{"accept", "update 2 0", "update 2 0"}));
}

TEST_F(CallControlTest, OnlyAChangeOfAudioLossIsReported) {
  Placed p = cc->place({"a"});
  BaseMediaSessionListener* listener = cc->session(p)->getListener();
  // Only the loss, the third field, varies. The final 0 marks the stream as present.
  auto tick = [&](float videoLoss, float audioLoss) {
    const OvixCastMediaStatistics video{0, 0, videoLoss, 0, 0};
    const OvixCastMediaStatistics audio{0, 0, audioLoss, 0, 0};
    listener->onMediaStatistics(&video, &audio);
  };
  // Loss is sent as a rounded percentage, audio first: 0.104 becomes 10 and 0.03 becomes 3. The
  // next tick's 0.096 also rounds to 10, so nothing is sent.
  tick(0.03f, 0.104f);
  tick(0.03f, 0.096f);
  // Video loss rises to 50 but audio stays at 10, so this tick is silent. The 50 goes out with the
  // next change of audio loss.
  tick(0.50f, 0.096f);
  tick(0.50f, 0.0f);
  // Values out of range are clamped: 7e9 becomes 65535 and -1 becomes 0.
  tick(-1.0f, 7e9f);
  EXPECT_EQ(p.leg->sent,
            (Strings{"accept", "media_status 10 3", "media_status 0 50", "media_status 65535 0"}));
}

TEST_F(CallControlTest, CallEventsReachTheMediaSession) {
  Placed p = cc->place({"a"});
  FakeMediaSession* s = cc->session(p);
  RecordingCallbacks::instance().setHeartbeatAnswer(1);
  // The application's answer, set to 1 above, must come back as the return value, since it decides
  // whether the call goes on.
  EXPECT_EQ(cc->registry.onOvixCast2CallLostHeartbeat(p.leg, 4), 1);
  cc->registry.onOvixCast2CallCancelTimeoutWarning(p.leg);
  cc->registry.onOvixCast2CallUpdate(p.leg, 3, 77);
  VideoMediaInfo media;
  media.init(25, 25, 1000, 1, 1280, 720);
  cc->registry.onOvixCast2CallUpdateMediaRsp(p.leg, &media);
  std::unique_ptr<VideoMediaInfo> chosen = cc->registry.onOvixCast2CallReMediaNegotiation(p.leg, &media);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->width, 1280);
  // Updates and media responses stop at the media session; of the events above, the application
  // hears only the heartbeat loss and the cancelled warning.
  EXPECT_EQ(s->modifies, (std::vector<std::pair<int, int>>{{3, 77}}));
  EXPECT_EQ(s->updateMediaRspCount, 1);
  EXPECT_EQ(RecordingCallbacks::instance().eventsOf(p.channelId()),
            (Strings{"open", "heartbeat 4", "cancelwarning"}));
}

TEST_F(CallControlTest, CallEventsWithoutMediaSessionAreLoggedAndDropped) {
  auto stranger = std::make_shared<FakeOvixCast2Call>("x");
  // It has a channel id but was never placed, so no media session can be found for it.
  stranger->setChannelId(5000123);
  EXPECT_EQ(cc->registry.onOvixCast2CallLostHeartbeat(stranger, 4), -1);
  EXPECT_EQ(cc->registry.onOvixCast2CallReMediaNegotiation(stranger, nullptr), nullptr);
  cc->registry.onOvixCast2CallUpdate(stranger, 1, 0);
  EXPECT_EQ(LogCapture::instance().find(LOG_ERROR, "no available media session for channel:5000123").size(),
            1u);
  EXPECT_EQ(
      LogCapture::instance().find(LOG_WARN, "modifyChannel failed can not find media session 5000123").size(),
      1u);
}

TEST_F(CallControlTest, ApplicationRequestsBecomeMessagesToTheSender) {
  Placed p = cc->place({"a"});
  const int32_t id = p.channelId();
  cc->registry.onRequestIFream(id);
  cc->registry.onPausePlaying(id);
  cc->registry.onRePlaying(id);
  cc->registry.MediaReNegotiation(id);
  cc->registry.onUpdateFullScreenStatus(id, 1);
  OvixCastMediaInfoList list{};
  // The message below reorders these values: the frame rate twice (30 30), the bit rate 4000, then
  // 1 and the size 1920 1080.
  list.entries[0] = {1, 1920, 1080, 30, 4000};
  list.count = 1;
  cc->registry.updateMediaParameter(id, &list);
  EXPECT_EQ(p.leg->sent, (Strings{"accept", "update 2 0", "update 5 0", "update 6 0", "update 9 0",
                                  "notify 1", "update_media 30 30 4000 1 1920 1080"}));
}

TEST_F(CallControlTest, RequestsForUnknownCallsOnlyLog) {
  cc->registry.onPausePlaying(5000500);
  EXPECT_EQ(
      LogCapture::instance().find(LOG_WARN, "onPausePlaying, can't find call with channelid=5000500").size(),
      1u);
  LogCapture::instance().clear();
  cc->registry.onPausePlaying(12);
  // A single request for id 12 writes this line twice, hence 2 and not 1.
  EXPECT_EQ(LogCapture::instance().find(LOG_INFO, "CallManager::onPausePlaying, channel=12.").size(), 2u);
  cc->registry.hangupCall(5000500);
  EXPECT_EQ(LogCapture::instance().find(LOG_WARN, "hangup not find Call channelid=5000500").size(), 1u);
}

TEST_F(CallControlTest, KickedCallEndsOnceAndALaterSenderHangupOnlyLogs) {
  Placed p = cc->place({"a"});
  cc->registry.hangupCall(p.channelId());
  EXPECT_EQ(p.leg->sent, (Strings{"accept", "hangup"}));
  // The sender's own hangup arrives after the call is gone. It must not cause a second close
  // event.
  cc->registry.onOvixCast2CallEnd(p.leg, 0);
  EXPECT_EQ(events(), (Strings{"open 5000000", "close 5000000"}));
  EXPECT_EQ(cc->registry.callCount(), 0u);
}

TEST_F(CallControlTest, StopAllCallsOnlyTellsSendersAndTheCallsStillCount) {
  Placed a = cc->place({"a"});
  Placed b = cc->place({"b"});
  EXPECT_TRUE(cc->registry.hasCalls());
  // Only the senders are told here. The players stay open and the calls stay counted until each
  // sender answers or `endAllCalls` ends them.
  cc->registry.stopAllCalls();
  EXPECT_EQ(a.leg->sent, (Strings{"accept", "hangup"}));
  EXPECT_EQ(b.leg->sent, (Strings{"accept", "hangup"}));
  EXPECT_TRUE(cc->registry.hasCalls());
  EXPECT_EQ(events(), (Strings{"open 5000000", "open 5000001"}));
  cc->registry.endAllCalls();
  EXPECT_FALSE(cc->registry.hasCalls());
  EXPECT_EQ(events(), (Strings{"open 5000000", "open 5000001", "close 5000000", "close 5000001"}));
}

TEST_F(CallControlTest, WrappedChannelIdsSkipThoseStillInUse) {
  Placed first = cc->place({"sender-1"});
  Placed returning = cc->place({"sender-1"});  // holds player id 5000000 under channel 5000001
  ASSERT_EQ(returning.answer, 0);
  Placed other = cc->place({"b"});  // 5000002
  cc->registry.hangupCall(other.channelId());
  // Run the range to its end so the next id wraps to its start.
  for (int i = 0; i < 999997; ++i) cc->ids.next(2);
  Placed next = cc->place({"c"});
  // Three ids drawn by calls and 999997 here make a million, so the next draw wraps to 5000000.
  // That is still in use as a player id and 5000001 as a channel, which leaves 5000002, freed by
  // the hangup above.
  EXPECT_EQ(next.channelId(), 5000002);
  EXPECT_EQ(RecordingCallbacks::instance().eventsOf(5000002), (Strings{"open", "close", "open"}));
}

}  // namespace
}  // namespace callctrl_test
