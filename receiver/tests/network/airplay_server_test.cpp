// The AirPlay binding through a test library with the AirPlay library's exports, which hands
// the test the block the binding filled; the test calls its entries as the library would.
#include "network/cast_protocol/airplay_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "airplay_test_lib.h"
#include "config/config_manager.h"
#include "fake_ovixcast.h"
#include "media/player_manager.h"
#include "network/cast_protocol/cast_protocol_manager.h"
#include "player_signal_recorder.h"
#include "receiver_log.h"
#include "recording_target.h"

namespace {

using ovix_receivers::media::PlayerManager;
using namespace ovix_receivers::network::cast_protocol;
using cast_test::RecordingTarget;

// The binding alone, reporting to a recorder.
class AirplayServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    airplay_test::reset();
    ASSERT_TRUE(server().init("Hall \xe6\x8a\x95", "0000", "AA:BB:CC:DD:EE:01", &target_));
    table_ = airplay_test::state().config->callbacks;
  }
  void TearDown() override { server().uninit(); }
  static AirplayServer& server() { return AirplayServer::instance(); }

  RecordingTarget target_;
  OvixAirplayCallbacks table_{};
};

TEST_F(AirplayServerTest, FillsTheBlock) {
  const OvixAirplayConfig& c = *airplay_test::state().config;
  EXPECT_EQ(&c, &server().config());
  EXPECT_STREQ(c.deviceName, "Hall \xe6\x8a\x95");
  EXPECT_EQ(c.setting1, 30);
  EXPECT_STREQ(c.pin, "0000");
  for (uint8_t b : c.reserved) ASSERT_EQ(b, 0);
  EXPECT_STREQ(c.macAddress, "AA:BB:CC:DD:EE:01");
  EXPECT_EQ(c.setting2, 54);
  EXPECT_EQ(c.setting3, 1);
  EXPECT_EQ(c.setting4, 0);
  EXPECT_EQ(c.setting5, 0);
  EXPECT_EQ(c.setting6, 7002);
  EXPECT_EQ(c.setting7, 7102);
  EXPECT_EQ(c.setting8, 7202);
  EXPECT_EQ(c.setting9, 1);
  const void* const* entries = reinterpret_cast<const void* const*>(&c.callbacks);
  for (int k = 0; k < 33; ++k) EXPECT_NE(entries[k], nullptr) << "entry " << k;

  EXPECT_EQ(table_.isNull(nullptr), 1);
  EXPECT_EQ(table_.isNull(&c), 0);
  EXPECT_EQ(table_.getContext(), static_cast<void*>(&server()));
  EXPECT_EQ(table_.getContext2(), static_cast<void*>(&server()));
  uint64_t value = 0;
  table_.getSetting(nullptr, &value);
  EXPECT_EQ(value, 30u);
  table_.getSetting(nullptr, nullptr);
  table_.reserved32();

  EXPECT_FALSE(server().init("x", "", "", &target_));
  EXPECT_EQ(airplay_test::state().init_calls, 1);
}

TEST_F(AirplayServerTest, LongTextsAreCutInTheirFields) {
  server().uninit();
  airplay_test::reset();
  std::string name;
  for (int i = 0; i < 60; ++i) name += "\xc3\xa9";  // 120 bytes
  name += "abcdefg\xe6\x8a\x95";                    // a 3-byte character across byte 127
  ASSERT_TRUE(server().init(name, std::string(300, '1'), std::string(40, 'M'), &target_));
  const OvixAirplayConfig& c = *airplay_test::state().config;
  EXPECT_EQ(std::strlen(c.deviceName), 127u);
  EXPECT_EQ(std::string(c.deviceName), name.substr(0, 127));
  EXPECT_EQ(std::strlen(c.pin), 255u);
  EXPECT_EQ(std::strlen(c.macAddress), 31u);
}

TEST_F(AirplayServerTest, SessionStartsOfEachKind) {
  EXPECT_EQ(table_.onSessionStart(10, "a0", "b0", "iPad"), 0);
  EXPECT_EQ(table_.onSessionStartKind1(11, "a1", "b1", "Mac"), 0);
  EXPECT_EQ(table_.onSessionStartUrl(12, "a2", "http://user:secret@media.local/v.m3u8?token=abc#t"), 0);
  EXPECT_EQ(table_.onSessionStartKind3(13, "a3"), 0);
  target_.admit = false;
  EXPECT_EQ(table_.onSessionStart(14, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(target_.calls, (std::vector<std::string>{
                               "start 0 0 10 [a0] [b0] [iPad] []",
                               "start 0 1 11 [a1] [b1] [Mac] []",
                               "start 0 2 12 [a2] [] [] [http://user:secret@media.local/v.m3u8?token=abc#t]",
                               "start 0 3 13 [a3] [] [] []",
                               "start 0 0 14 [] [] [] []",
                           }));
}

TEST_F(AirplayServerTest, UrlSourcesAreLoggedWithoutCredentialsOrQuery) {
  const int mark = receiver_test::program_log().size();
  table_.onSessionStartUrl(12, "a", "http://user:secret@media.local/v.m3u8?token=abc");
  table_.onSessionStartUrl(13, "a", "/not/a/url");
  const QByteArray log = receiver_test::program_log_since(mark);
  EXPECT_TRUE(log.contains("url session 12: http://media.local/v.m3u8\n")) << log.toStdString();
  EXPECT_TRUE(log.contains("url session 13: /not/a/url\n"));
  EXPECT_FALSE(log.contains("secret"));
  EXPECT_FALSE(log.contains("token"));
  EXPECT_EQ(source_for_log("rtsp://10.0.0.2:554/live"), "rtsp://10.0.0.2:554/live");
}

TEST_F(AirplayServerTest, EveryEntryForwards) {
  const uint8_t bytes[16] = {};
  EXPECT_EQ(table_.onAudioPacket(30, bytes, 16, 1000), 16);
  EXPECT_EQ(table_.onAudioPacket2(30, bytes, 8, 2000), 8);
  EXPECT_EQ(table_.onAudioPacket(30, bytes, -4, 3000), 0);  // a negative size never becomes a huge one
  EXPECT_EQ(table_.onVideoPacket(30, bytes, 12, 4000), 12);
  EXPECT_EQ(table_.onVideoPacket(30, bytes, -1, 4000), 0);
  table_.onAudioFormat(30, 96, 44100, 2);
  table_.onAudioFormat2(30, 1, 2, 3);
  table_.onDataBlock(30, 1, 2, bytes, 4);
  table_.onIntValue(30, 9);
  table_.onVolume(30, -12);
  table_.onByteBlock(30, bytes, 3);
  table_.onThreeStrings(30, "x", nullptr, "z");
  table_.onFirstNotice(30);
  table_.onSecondNotice(30);
  table_.onInt64Value(30, 1LL << 40);
  target_.query_result = 77;
  EXPECT_EQ(table_.queryFirstValue(30), 77);
  EXPECT_EQ(table_.querySecondValue(30), 77);
  EXPECT_EQ(table_.queryThirdValue(30), 77);
  table_.onInt64Event(30, -4, 2);
  table_.onTwoStrings(nullptr, "b");
  table_.onOneString("c");
  table_.onSessionStop(30);
  table_.onSessionStop2(31);
  table_.onSessionStop3(32);
  table_.onSessionStop4(33);
  EXPECT_EQ(target_.calls, (std::vector<std::string>{"audio 30 16 1000",
                                                     "audio 30 8 2000",
                                                     "video 30 12 4000",
                                                     "audio_data 30 96 44100 2",
                                                     "audio_data 30 1 2 3",
                                                     "data_block 30 1 2 4",
                                                     "int 30 9",
                                                     "volume 30 -12",
                                                     "bytes 30 3",
                                                     "three 30 [x] [] [z]",
                                                     "first 30",
                                                     "second 30",
                                                     "int64 30 1099511627776",
                                                     "query1 30",
                                                     "query2 30",
                                                     "query3 30",
                                                     "int64_event 30 -4 2",
                                                     "two [] [b]",
                                                     "one [c]",
                                                     "stop 30",
                                                     "stop 31",
                                                     "stop 32",
                                                     "stop 33"}));
}

TEST_F(AirplayServerTest, LibraryLogLines) {
  const int mark = receiver_test::program_log().size();
  airplay_test::log(3, "session %d from %s", 7, "iPhone");
  airplay_test::log(7, "level seven %s", "line");
  airplay_test::log(0, "trace line");  // below the info threshold
  table_.onLog(2, nullptr, nullptr);
  const std::string long_text(5000, 'L');
  airplay_test::log(2, "long: %s%s", long_text.c_str(), "TAIL");
  airplay_test::log(2, "%s", "100% sure");
  const QByteArray log = receiver_test::program_log_since(mark);
  EXPECT_TRUE(log.contains("[AirplayServer] [warn] session 7 from iPhone"));
  EXPECT_TRUE(log.contains("[AirplayServer] [info] level seven line"));
  EXPECT_FALSE(log.contains("trace line"));
  EXPECT_TRUE(log.contains("[AirplayServer] [info] 100% sure"));
  const int at = log.indexOf("long: ");
  ASSERT_GE(at, 0);
  const int end = log.indexOf('\n', at);
  EXPECT_EQ(end - at, 2047);  // the 2048-byte buffer, its terminator included
  EXPECT_FALSE(log.contains("TAIL"));
}

TEST_F(AirplayServerTest, WithoutATargetEntriesReturnTheirDefaults) {
  server().uninit();
  // The library no longer calls after its stop; a late call still meets no target.
  const int mark = receiver_test::program_log().size();
  EXPECT_EQ(table_.onSessionStart(1, "a", "b", "c"), -1);
  EXPECT_EQ(table_.onSessionStartKind1(1, "a", "b", "c"), -1);
  EXPECT_EQ(table_.onSessionStartUrl(1, "a", "u"), -1);
  EXPECT_EQ(table_.onSessionStartKind3(1, "a"), -1);
  EXPECT_EQ(table_.onAudioPacket(1, nullptr, 0, 0), -1);
  EXPECT_EQ(table_.onVideoPacket(1, nullptr, 0, 0), -1);
  EXPECT_EQ(table_.queryFirstValue(1), -1);
  table_.onSessionStop(1);
  EXPECT_TRUE(target_.calls.empty());
  EXPECT_EQ(receiver_test::program_log_since(mark).count("[AirplayServer] [error] callback is null"), 8);
}

// Through the manager and the real player manager: the kinds become player types.
TEST(AirplayAdmission, KindsBecomePlayerTypes) {
  fake_ovixcast::reset();
  airplay_test::reset();
  PlayerManager players;
  cast_test::PlayerSignalRecorder recorded(&players);
  CastProtocolManager manager(&players);
  ASSERT_TRUE(manager.init(QStringLiteral("Receiver"), QString(), QString()));
  const OvixAirplayCallbacks table = airplay_test::state().config->callbacks;
  EXPECT_EQ(table.onSessionStart(10, "a", "b", " iPad "), 0);
  EXPECT_EQ(table.onSessionStartKind1(11, "a", "b", "Mac"), 1);  // one cast at a time
  table.onSessionStop(10);
  EXPECT_EQ(table.onSessionStartKind1(11, "a", "b", "Mac"), 0);
  table.onSessionStop2(11);
  EXPECT_EQ(table.onSessionStartKind3(13, "a"), 0);
  table.onSessionStop4(13);
  EXPECT_EQ(recorded.events(),
            (std::vector<std::string>{"created 10 0 [iPad]", "destroyed 10", "created 11 1 [Mac]",
                                      "destroyed 11", "created 13 3 []", "destroyed 13"}));
  EXPECT_TRUE(manager.active_sessions().empty());
  manager.uninit();
}

}  // namespace
