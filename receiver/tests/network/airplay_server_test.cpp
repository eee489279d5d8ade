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
#include "receiver_log.h"

namespace {

using ovix_receivers::media::PlayerManager;
using ovix_receivers::media::PlayerType;
using namespace ovix_receivers::network::cast_protocol;

class AirplayServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ovixcast::reset();
    airplay_test::reset();
    ASSERT_TRUE(manager_.init(QString::fromUtf8("Hall \xe6\x8a\x95"), QStringLiteral("0000"),
                              QStringLiteral("AA:BB:CC:DD:EE:01")));
    table_ = airplay_test::state().config->callbacks;
  }
  void TearDown() override { manager_.uninit(); }

  PlayerManager players_;
  CastProtocolManager manager_{&players_};
  OvixAirplayCallbacks table_{};
};

TEST_F(AirplayServerTest, FillsTheBlock) {
  const OvixAirplayConfig& c = *airplay_test::state().config;
  EXPECT_EQ(&c, &AirplayServer::instance().config());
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
  EXPECT_EQ(table_.getContext(), static_cast<void*>(&AirplayServer::instance()));
  EXPECT_EQ(table_.getContext2(), static_cast<void*>(&AirplayServer::instance()));
  uint64_t value = 0;
  table_.getSetting(nullptr, &value);
  EXPECT_EQ(value, 30u);
  table_.getSetting(nullptr, nullptr);
  table_.reserved32();

  EXPECT_FALSE(AirplayServer::instance().init("x", "", "", &manager_));
  EXPECT_EQ(airplay_test::state().init_calls, 1);
}

TEST_F(AirplayServerTest, SessionKinds) {
  const struct {
    const char* name;
    int (*start)(const OvixAirplayCallbacks&, uint32_t);
    uint32_t id;
    PlayerType type;
    std::string source;
    QString sender;
  } cases[] = {
      {"kind 0", [](const OvixAirplayCallbacks& t, uint32_t id) { return t.onSessionStart(id, "a", "b", " iPad "); }, 10,
       PlayerType(0), "", QStringLiteral("iPad")},
      {"kind 1", [](const OvixAirplayCallbacks& t, uint32_t id) { return t.onSessionStartKind1(id, "a", "b", "Mac"); },
       11, PlayerType(1), "", QStringLiteral("Mac")},
      {"kind 2",
       [](const OvixAirplayCallbacks& t, uint32_t id) {
         return t.onSessionStartUrl(id, "a", "http://user:secret@media.local/v.m3u8?token=abc");
       },
       12, PlayerType(2), "http://user:secret@media.local/v.m3u8?token=abc", QString()},
      {"kind 3", [](const OvixAirplayCallbacks& t, uint32_t id) { return t.onSessionStartKind3(id, "a"); }, 13,
       PlayerType(3), "", QString()},
  };
  for (const auto& c : cases) {
    const int mark = receiver_test::program_log().size();
    EXPECT_EQ(c.start(table_, c.id), 0) << c.name;
    ASSERT_TRUE(players_.has_player(c.id)) << c.name;
    EXPECT_EQ(players_.params(c.id).type, c.type) << c.name;
    EXPECT_EQ(players_.params(c.id).source, c.source) << c.name;
    EXPECT_EQ(players_.params(c.id).audio_format.sample_rate, 44100) << c.name;
    EXPECT_EQ(players_.sender_name(c.id), c.sender) << c.name;
    // A second cast is refused while this one runs.
    EXPECT_EQ(c.start(table_, c.id + 100), 1) << c.name;
    EXPECT_FALSE(players_.has_player(c.id + 100));
    if (!c.source.empty()) {
      const QByteArray log = receiver_test::program_log_since(mark);
      EXPECT_TRUE(log.contains("url session 12: http://media.local/v.m3u8")) << log.toStdString();
      EXPECT_FALSE(log.contains("secret"));
      EXPECT_FALSE(log.contains("token"));
    }
    table_.onSessionStop(c.id);
    EXPECT_FALSE(players_.has_player(c.id));
  }
  // Each of the four stop entries ends a session.
  using Stop = void (*)(uint32_t);
  for (Stop stop : {table_.onSessionStop, table_.onSessionStop2, table_.onSessionStop3, table_.onSessionStop4}) {
    ASSERT_EQ(table_.onSessionStart(20, "a", "b", "n"), 0);
    stop(20);
    EXPECT_FALSE(players_.has_player(20));
    EXPECT_TRUE(manager_.active_sessions().empty());
  }
}

TEST_F(AirplayServerTest, AudioReachesTheManager) {
  ASSERT_EQ(table_.onSessionStart(30, "a", "b", "n"), 0);
  players_.clear_events();
  const uint8_t pcm[16] = {};
  EXPECT_EQ(table_.onAudioPacket(30, pcm, 16, 1000), 16);
  EXPECT_EQ(table_.onAudioPacket2(30, pcm, 8, 2000), 8);
  EXPECT_EQ(table_.onAudioPacket(30, pcm, -4, 3000), 0);  // a negative size never becomes a huge one
  EXPECT_EQ(table_.onVideoPacket(30, pcm, 16, 4000), 16);
  table_.onAudioFormat(30, 96, 44100, 2);
  table_.onAudioFormat2(30, 1, 2, 3);
  table_.onVolume(30, -12);
  table_.onSecondNotice(30);
  EXPECT_EQ(table_.querySecondValue(30), 0);
  EXPECT_EQ(table_.queryThirdValue(30), 0);
  table_.onThreeStrings(30, "x", nullptr, "z");
  table_.onByteBlock(30, pcm, 3);
  table_.onTwoStrings(nullptr, "b");
  table_.onOneString("c");
  EXPECT_EQ(players_.events(),
            (std::vector<std::string>{"audio 30 16", "audio 30 8", "audio_format 30 96 44100 2",
                                      "audio_format 30 1 2 3", "volume 30 -12", "notice 30", "query 30", "query 30"}));
  EXPECT_EQ(players_.video_bytes(30), 16u);
  EXPECT_TRUE(receiver_test::program_log().contains("on_audio_data info 30 96 44100 2"));
}

TEST_F(AirplayServerTest, LibraryLogLines) {
  const int mark = receiver_test::program_log().size();
  airplay_test::log(3, "session %d from %s", 7, "iPhone");
  airplay_test::log(7, "level seven %s", "line");
  airplay_test::log(0, "trace line");  // below the info threshold
  table_.onLog(2, nullptr, nullptr);
  const std::string long_text(5000, 'L');
  airplay_test::log(2, "long: %s%s", long_text.c_str(), "TAIL");
  const QByteArray log = receiver_test::program_log_since(mark);
  EXPECT_TRUE(log.contains("[AirplayServer] [warn] session 7 from iPhone"));
  EXPECT_TRUE(log.contains("[AirplayServer] [info] level seven line"));
  EXPECT_FALSE(log.contains("trace line"));
  const int at = log.indexOf("long: ");
  ASSERT_GE(at, 0);
  const int end = log.indexOf('\n', at);
  EXPECT_EQ(end - at, 2047);  // the 2048-byte buffer, its terminator included
  EXPECT_FALSE(log.contains("TAIL"));
}

TEST_F(AirplayServerTest, WithoutATargetEntriesReturnTheirDefaults) {
  manager_.uninit();
  // The library no longer calls after its stop; a late call still meets no target.
  EXPECT_EQ(table_.onSessionStart(1, "a", "b", "c"), -1);
  EXPECT_EQ(table_.onSessionStartUrl(1, "a", "u"), -1);
  EXPECT_EQ(table_.onAudioPacket(1, nullptr, 0, 0), -1);
  EXPECT_EQ(table_.onVideoPacket(1, nullptr, 0, 0), -1);
  EXPECT_EQ(table_.queryFirstValue(1), -1);
  table_.onSessionStop(1);
  EXPECT_FALSE(players_.has_player(1));
}

}  // namespace
