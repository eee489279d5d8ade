// The engine binding over a test double of the engine's exports.
#include "network/cast_protocol/ovixcast_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_ovixcast.h"
#include "receiver_log.h"
#include "recording_target.h"

namespace {

using namespace ovix_receivers::network::cast_protocol;
using cast_test::RecordingTarget;

// The server is one instance shared by the whole process, so each test starts with a fresh engine
// state and ends by stopping the server. Without that stop the next test's init would be refused,
// as a second init returns false.
class OvixcastServerTest : public ::testing::Test {
 protected:
  void SetUp() override { fake_ovixcast::reset(); }
  // Runs even after a failed ASSERT, and while target_ still exists, because the fixture's members
  // are destroyed later.
  void TearDown() override { OvixcastServer::instance().uninit(); }
  OvixcastServer& server() { return OvixcastServer::instance(); }
  // Goes through the pointer the engine was given, so tests call the slots as the engine would.
  // Valid only after a successful init: after a reset the pointer is null.
  const OvixCastCallbacks& table() { return fake_ovixcast::state().config->callbacks; }

  RecordingTarget target_;
};

TEST_F(OvixcastServerTest, FillsTheEngineRecord) {
  ASSERT_TRUE(server().init("Meeting room", "1234", &target_));
  const OvixCastConfig& c = fake_ovixcast::state().copy;
  // The engine must get the server's own record and not a temporary, since table() keeps reading
  // through this pointer after init has returned.
  EXPECT_EQ(fake_ovixcast::state().config, &server().config());
  EXPECT_EQ(c.traceLevel, 5);
  EXPECT_EQ(c.listenPort, 8188);
  EXPECT_EQ(c.maxSessions, 0);
  EXPECT_EQ(c.maxResolution, 3);
  EXPECT_EQ(c.maxFrameRate, 60);
  EXPECT_EQ(c.flags, 3u);
  EXPECT_STREQ(c.deviceName, "Meeting room");
  EXPECT_STREQ(c.pin, "1234");
  for (uint8_t b : c.reserved) ASSERT_EQ(b, 0);
  // The trace sink is in place before the engine starts.
  EXPECT_NE(fake_ovixcast::state().sink, nullptr);
  EXPECT_NE(c.callbacks.reserved9, nullptr);
  EXPECT_EQ(c.callbacks.onMediaStatistics, nullptr);
  EXPECT_EQ(c.callbacks.getPlayerContext(5000001), static_cast<void*>(&server()));
  EXPECT_EQ(reinterpret_cast<int32_t (*)()>(c.callbacks.reserved9)(), 0);

  // A second init is turned down before it reaches the engine, so the call count stays at 1.
  EXPECT_FALSE(server().init("other", "", &target_));
  EXPECT_EQ(fake_ovixcast::state().init_calls, 1);
}

TEST_F(OvixcastServerTest, UninitBeforeInitOrTwiceCallsNothing) {
  server().uninit();
  EXPECT_EQ(fake_ovixcast::state().uninit_calls, 0);
  ASSERT_TRUE(server().init("r", "", &target_));
  server().uninit();
  // The server remembers that it has stopped, so this call must not reach the engine again;
  // TearDown relies on the same rule.
  server().uninit();
  EXPECT_EQ(fake_ovixcast::state().uninit_calls, 1);
  // Stopping also takes the trace sink away, so the engine holds no function to log through
  // afterwards.
  EXPECT_EQ(fake_ovixcast::state().sink, nullptr);
}

// The limits are bytes, not characters: 127 for the name and 15 for the PIN. A UTF-8 character
// that would cross the limit is dropped whole, so the result can be shorter than 127. For example,
// 126 letters plus a 2-byte character make 128 bytes, and 126 are kept.
TEST_F(OvixcastServerTest, DeviceNameAndPinAreCutAtCharacterBoundaries) {
  const struct {
    std::string name;
    size_t want;
  } cases[] = {
      {std::string(200, 'a'), 127},
      {std::string(127, 'b'), 127},
      // 3-byte characters: 42 of them fit in 127 bytes, a 43rd would be split.
      {[] {
         std::string s;
         for (int i = 0; i < 50; ++i) s += "\xe6\x8a\x95";
         return s;
       }(),
       126},
      {std::string(126, 'c') + "\xc3\xa9", 126},
  };
  for (const auto& c : cases) {
    fake_ovixcast::reset();
    // The previous case left the server started, and init would refuse to run again. On the first
    // pass this does nothing.
    server().uninit();
    ASSERT_TRUE(server().init(c.name, std::string(20, '9'), &target_));
    const OvixCastConfig& cfg = fake_ovixcast::state().copy;
    EXPECT_EQ(std::strlen(cfg.deviceName), c.want);
    // Comparing with the prefix shows that the kept bytes are unchanged, which the length alone
    // would not prove.
    EXPECT_EQ(std::string(cfg.deviceName), c.name.substr(0, c.want));
    EXPECT_EQ(std::strlen(cfg.pin), 15u);
  }
}

// Covers a text field with no terminator, a refusal by the target and a missing info record.
TEST_F(OvixcastServerTest, SessionOpenReadsTheFieldsUpToTheirEnd) {
  ASSERT_TRUE(server().init("r", "", &target_));
  OvixCastSessionInfo info;
  std::memset(&info, 0, sizeof(info));
  std::strcpy(info.senderIp, "192.168.1.20");
  std::memset(info.senderName, 'N', sizeof(info.senderName));  // fills the field, no NUL
  std::strcpy(info.senderMac, "02:00:00:00:00:01");
  EXPECT_TRUE(table().onSessionOpen(5000001, &info));
  // The target's answer is passed back to the engine, so the same info is now refused, though the
  // call is still recorded.
  target_.admit = false;
  EXPECT_FALSE(table().onSessionOpen(5000002, &info));
  // A null record is refused before the target is asked, which is why only two calls are counted
  // below.
  EXPECT_FALSE(table().onSessionOpen(5000003, nullptr));
  ASSERT_EQ(target_.calls.size(), 2u);
  // Reading senderName must stop at the field's 64 bytes, as no NUL ends it. The last brackets are
  // empty because this binding passes no source text.
  EXPECT_EQ(target_.calls[0],
            "start 1 0 5000001 [192.168.1.20] [02:00:00:00:00:01] [" + std::string(64, 'N') + "] []");
}

TEST_F(OvixcastServerTest, MediaAndCursorSlots) {
  ASSERT_TRUE(server().init("r", "", &target_));
  const uint8_t data[8] = {};
  // The timestamp needs more than 32 bits, so a narrowing on the way to the target would change
  // the recorded number.
  table().onAudioFrame(7, data, 8, 123456789012ULL);
  table().onVideoFrame(7, data, 5, 42);
  // 65535 would come out as -1 if it passed through a signed 16-bit value.
  table().onCursorPosition(7, 65535, 3);
  table().onCursorShape(7, data, 6);
  table().onCursorHide(7);
  table().onSessionClose(7);
  EXPECT_EQ(target_.calls, (std::vector<std::string>{"audio 7 8 123456789012", "video 7 5 42",
                                                     "cursor 7 65535 3", "shape 7 6", "hide 7", "stop 7"}));
}

TEST_F(OvixcastServerTest, HeartbeatRule) {
  ASSERT_TRUE(server().init("r", "", &target_));
  // The log file also holds lines from earlier tests, so only the part after this mark is
  // searched.
  const int mark = receiver_test::program_log().size();
  EXPECT_EQ(table().onHeartbeatTimeout(5000001, 3), 0);
  // 15 is still tolerated without a kickout or a log line; 16 is the first value that returns 1
  // and kicks the session out.
  EXPECT_EQ(table().onHeartbeatTimeout(5000001, 15), 0);
  EXPECT_TRUE(fake_ovixcast::state().kickouts.empty());
  EXPECT_FALSE(receiver_test::program_log_since(mark).contains("lost heartbeat"));
  EXPECT_EQ(table().onHeartbeatTimeout(5000001, 16), 1);
  EXPECT_EQ(fake_ovixcast::state().kickouts, (std::vector<int32_t>{5000001}));
  EXPECT_TRUE(receiver_test::program_log_since(mark).contains("[OvixcastServer] [error] lost heartbeat"));
  table().onCancelTimeoutWarning(5000001);
  EXPECT_TRUE(receiver_test::program_log_since(mark).contains("[OvixcastServer] [info] recover heartbeat"));
}

TEST_F(OvixcastServerTest, EngineLinesGoUnderTheirOwnCategory) {
  ASSERT_TRUE(server().init("r", "", &target_));
  const int mark = receiver_test::program_log().size();
  // The percent sign checks that the line is logged as plain text: used as a format string, "% l"
  // would be taken for a conversion.
  fake_ovixcast::state().sink("cm_server_app.cpp(120): started with 50% load");
  EXPECT_TRUE(receiver_test::program_log_since(mark).contains(
      "[OVIXCASTSDK] [info] cm_server_app.cpp(120): started with 50% load"));
}

// A null target does not stop init; each forwarding call then has to cope by itself.
TEST_F(OvixcastServerTest, WithoutATargetEverySlotRefusesOrDoesNothing) {
  ASSERT_TRUE(server().init("r", "", nullptr));
  const int mark = receiver_test::program_log().size();
  OvixCastSessionInfo info;
  std::memset(&info, 0, sizeof(info));
  EXPECT_FALSE(table().onSessionOpen(1, &info));
  // Called on the server directly so that the -1 can be checked.
  EXPECT_EQ(server().on_audio_packet(1, nullptr, 0, 0), -1);
  EXPECT_EQ(server().on_video_packet(1, nullptr, 0, 0), -1);
  table().onSessionClose(1);
  // One line for each of the four calls: open, audio, video and close.
  EXPECT_EQ(receiver_test::program_log_since(mark).count("[OvixcastServer] [error] callback is null"), 4);
}

}  // namespace
