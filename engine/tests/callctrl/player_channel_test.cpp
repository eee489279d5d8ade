/*
 * Checks the channel that carries media, cursor, heartbeat and statistics calls from a media
 * session to the application's callback table. Most tests create a channel through the factory,
 * which reports the open, use it, and release it, which reports the close; the recorded events
 * then show the whole life of the player. Changes made to `table_` after `installCallbacks` still
 * take effect, which is how single slots are removed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/logger.h"
#include "core/media/common/media_session_user_info.h"
#include "interface/interface/ovix_cast_context.h"
#include "interface/jni/ovix_cast_player_channel_factory.h"
#include "support/callback_table_fixture.h"
#include "support/log_capture.h"
#include "support/recording_callbacks.h"

namespace {

using test_support::CallbackTableFixture;
using test_support::LogCapture;
using test_support::RecordingCallbacks;

constexpr int32_t kPlayer = 5000007;

class PlayerChannelTest : public CallbackTableFixture {
 protected:
  void SetUp() override {
    installCallbacks();
    info_.playerId = kPlayer;
    std::strcpy(info_.senderIp, "192.168.1.20");
  }
  void TearDown() override { removeCallbacks(); }

  MediaSessionUserInfo info_;
};

TEST_F(PlayerChannelTest, FramesReachTheSlotOfTheirKind) {
  PlayerChannelImpWin* channel = OvixCastPlayerChannelFactory::create(nullptr, &info_);
  ASSERT_NE(channel, nullptr);
  const uint8_t bytes[4] = {0, 0, 0, 1};
  // The last argument selects the slot: 0 is video, 1 is audio, and 2 has no slot and is dropped
  // without an event. The differing lengths show which frame arrived where.
  channel->onMediaFrame(bytes, 4, 1000, 0);
  channel->onMediaFrame(bytes, 3, 2000, 1);
  channel->onMediaFrame(bytes, 2, 3000, 2);
  OvixCastPlayerChannelFactory::release(channel);
  EXPECT_EQ(events(), (std::vector<std::string>{"open 5000007", "video 5000007 4 1000",
                                                "audio 5000007 3 2000", "close 5000007"}));
}

TEST_F(PlayerChannelTest, MissingSlotsAreSkipped) {
  // The open and close slots remain, so the channel can still be created and released while the
  // calls between find their slots empty.
  table_.onVideoFrame = nullptr;
  table_.onHeartbeatTimeout = nullptr;
  table_.getPlayerContext = nullptr;
  PlayerChannelImpWin* channel = OvixCastPlayerChannelFactory::create(nullptr, &info_);
  ASSERT_NE(channel, nullptr);
  const uint8_t bytes[1] = {7};
  channel->onMediaFrame(bytes, 1, 5, 0);
  EXPECT_EQ(channel->getPlayerContext(), nullptr);
  // Without the application's answer the call ends from the 16th missed tick on.
  EXPECT_EQ(channel->onHeartbeatTimeout(15), 0);
  EXPECT_EQ(channel->onHeartbeatTimeout(16), 1);
  OvixCastPlayerChannelFactory::release(channel);
  EXPECT_EQ(events(), (std::vector<std::string>{"open 5000007", "close 5000007"}));
}

TEST_F(PlayerChannelTest, ApplicationAnswersHeartbeatLoss) {
  RecordingCallbacks::instance().setHeartbeatAnswer(0);
  PlayerChannelImpWin* channel = OvixCastPlayerChannelFactory::create(nullptr, &info_);
  ASSERT_NE(channel, nullptr);
  // With the slot present the application's answer decides in both directions: 40 missed ticks do
  // not end the call, though the rule used without an answer would end it from 16 on.
  EXPECT_EQ(channel->onHeartbeatTimeout(40), 0);
  RecordingCallbacks::instance().setHeartbeatAnswer(1);
  // Only 2 ticks are missed, yet the answer 1 ends the call.
  EXPECT_EQ(channel->onHeartbeatTimeout(2), 1);
  OvixCastPlayerChannelFactory::release(channel);
  EXPECT_EQ(RecordingCallbacks::instance().eventsOf(kPlayer),
            (std::vector<std::string>{"open", "heartbeat 40", "heartbeat 2", "close"}));
}

TEST_F(PlayerChannelTest, RefusedOpenClosesTheSameIdAtOnce) {
  RecordingCallbacks::instance().setAcceptOpen(false);
  // The caller gets no channel and so has nothing to release. The factory itself must send the
  // close that matches the open.
  EXPECT_EQ(OvixCastPlayerChannelFactory::create(nullptr, &info_), nullptr);
  EXPECT_EQ(events(), (std::vector<std::string>{"open 5000007", "close 5000007"}));
}

TEST_F(PlayerChannelTest, WithoutTableOrOpenSlotTheCastIsRefused) {
  // Without an open slot nobody can accept the cast, so it is refused, but the close slot is still
  // called.
  table_.onSessionOpen = nullptr;
  EXPECT_EQ(OvixCastPlayerChannelFactory::create(nullptr, &info_), nullptr);
  // With the whole table gone there is no slot left to call, so this attempt leaves no event.
  OvixCastContext::instance().setCallbacks(nullptr);
  EXPECT_EQ(OvixCastPlayerChannelFactory::create(nullptr, &info_), nullptr);
  // Only the first attempt had a close slot to call.
  EXPECT_EQ(events(), (std::vector<std::string>{"close 5000007"}));
}

TEST_F(PlayerChannelTest, SessionInfoTextsEndInsideTheirFields) {
  std::memset(info_.senderName, 'n', sizeof(info_.senderName));  // fills the field: no NUL of its own
  std::memset(info_.senderMac, 'm', sizeof(info_.senderMac) - 1);
  std::memset(info_.extInfo, 'e', sizeof(info_.extInfo));
  PlayerChannelImpWin* channel = OvixCastPlayerChannelFactory::create(nullptr, &info_);
  ASSERT_NE(channel, nullptr);
  const OvixCastSessionInfo seen = RecordingCallbacks::instance().lastSessionInfo();
  EXPECT_STREQ(seen.senderIp, "192.168.1.20");
  // The source has no NUL, so the copy has to be bounded by the size of the field and not by the
  // length of the text. 63 characters remain, followed by the terminator; the extra text is
  // likewise cut to 511.
  EXPECT_EQ(std::string(seen.senderName), std::string(63, 'n'));
  EXPECT_EQ(std::string(seen.senderMac), std::string(51, 'm'));
  EXPECT_EQ(std::string(seen.extraInfo), std::string(511, 'e'));
  OvixCastPlayerChannelFactory::release(channel);
}

TEST_F(PlayerChannelTest, CursorCallsCarryThePlayerIdAndSixteenBitPositions) {
  PlayerChannelImpWin* channel = OvixCastPlayerChannelFactory::create(nullptr, &info_);
  ASSERT_NE(channel, nullptr);
  const uint8_t shape[10] = {};
  // Positions are passed on as 16 bit values: 70000 - 65536 = 4464, while 12 fits and stays as it
  // is.
  channel->onCursorPosition(70000, 12);
  channel->onCursorShape(shape, 10);
  channel->onCursorHide();
  channel->onCancelTimeoutWarning();
  OvixCastPlayerChannelFactory::release(channel);
  EXPECT_EQ(
      RecordingCallbacks::instance().eventsOf(kPlayer),
      (std::vector<std::string>{"open", "cursor 4464 12", "shape 10", "hide", "cancelwarning", "close"}));
}

TEST_F(PlayerChannelTest, StatisticsOfAnAbsentStreamPassButAreNotLogged) {
  PlayerChannelImpWin* channel = OvixCastPlayerChannelFactory::create(nullptr, &info_);
  ASSERT_NE(channel, nullptr);
  // Removes earlier lines so that the counts below belong to this one statistics call.
  LogCapture::instance().clear();
  const OvixCastMediaStatistics video{800.0f, 750.0f, 0.02f, 0.01f, 0};
  // The final 1 marks the audio stream as absent. The zeros before it are then no measurement.
  const OvixCastMediaStatistics audio{0.0f, 0.0f, 0.0f, 0.0f, 1};
  channel->onMediaStatistics(&video, &audio);
  // The application still receives the audio record, with its mark, and can tell an absent stream
  // from one with no traffic. Only the log line is left out.
  EXPECT_EQ(RecordingCallbacks::instance().lastAudioStatistics().absent, 1);
  EXPECT_FLOAT_EQ(RecordingCallbacks::instance().lastVideoStatistics().kbpsRound, 800.0f);
  EXPECT_EQ(LogCapture::instance().find(LOG_INFO, "onMediaStatistics v_kbps_round:").size(), 1u);
  EXPECT_EQ(LogCapture::instance().find(LOG_INFO, "onMediaStatistics a_kbps_round:").size(), 0u);
  OvixCastPlayerChannelFactory::release(channel);
}

TEST_F(PlayerChannelTest, NegotiationTakesTheOfferAsH264) {
  // Built directly and not by the factory, so no player was opened for it and its player id stays
  // -1.
  PlayerChannelImpWin channel;
  const OvixCastMediaInfo offered{2, 1280, 720, 30, 2000};
  OvixCastMediaInfo chosen{};
  channel.onReMediaNegotiation(&offered, &chosen);
  // Codec 2 was offered and 1 is chosen; size, frame rate and bit rate are taken over unchanged.
  EXPECT_EQ(chosen.codec, 1);
  EXPECT_EQ(chosen.width, 1280);
  EXPECT_EQ(chosen.height, 720);
  EXPECT_EQ(chosen.frameRate, 30);
  EXPECT_EQ(chosen.bitRate, 2000);
  EXPECT_EQ(channel.getPlayerId(), -1);
}

}  // namespace
