// The cast protocol manager with both bindings and the real player manager, over the AirPlay
// test library and a test double of the engine's exports.
#include "network/cast_protocol/cast_protocol_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "airplay_test_lib.h"
#include "config/config_manager.h"
#include "counting_renderer.h"
#include "fake_ovixcast.h"
#include "media_test_util.h"
#include "network/cast_protocol/airplay_server.h"
#include "network/cast_protocol/ovixcast_server.h"
#include "network/cast_protocol/video_codec_probe.h"
#include "player_signal_recorder.h"
#include "receiver_log.h"
#include "receiver_test_env.h"

namespace {

using ovix_receivers::config::ConfigManager;
using ovix_receivers::media::PlayerManager;
using ovix_receivers::media::PlayerParams;
using ovix_receivers::media::PlayerType;
using namespace ovix_receivers::network::cast_protocol;

void set_takeover(bool on) {
  auto settings = ConfigManager::instance().receiverSettings();
  settings.takeover_mode_enabled = on;
  ConfigManager::instance().setReceiverSettings(settings);
}

OvixCastSessionInfo session_info(const char* name) {
  OvixCastSessionInfo info;
  std::memset(&info, 0, sizeof(info));
  std::strcpy(info.senderIp, "127.0.0.1");
  std::strcpy(info.senderName, name);
  std::strcpy(info.senderMac, "02:00:00:00:00:01");
  return info;
}

std::string h264_file() {
  return media_test::make_media(
      "cast_video.h264",
      "-f lavfi -i testsrc=size=320x240:rate=30 -frames:v 15 -pix_fmt yuv420p -c:v libx264 "
      "-g 15 -bf 0 -f h264");
}

std::string h265_file() {
  return media_test::make_media(
      "cast_video.h265",
      "-f lavfi -i testsrc=size=352x288:rate=30 -frames:v 15 -pix_fmt yuv420p -c:v libx265 "
      "-x265-params log-level=error -f hevc");
}

class CastProtocolManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ovixcast::reset();
    airplay_test::reset();
    set_takeover(false);
    ASSERT_TRUE(manager_.init(QStringLiteral("Receiver"), QString(), QStringLiteral("AA:BB:CC:DD:EE:01")));
  }
  void TearDown() override {
    manager_.uninit();
    players_.clear_players();
    set_takeover(false);
  }

  const OvixCastCallbacks& engine() { return fake_ovixcast::state().config->callbacks; }
  const OvixAirplayCallbacks& airplay() { return airplay_test::state().config->callbacks; }
  bool open_engine(uint32_t id, const char* name = "Pixel") {
    const OvixCastSessionInfo info = session_info(name);
    return engine().onSessionOpen(static_cast<int32_t>(id), &info);
  }
  std::vector<uint32_t> listed() {
    std::vector<uint32_t> ids;
    for (const ActiveSession& s : manager_.active_sessions()) ids.push_back(s.id);
    return ids;
  }
  // Pushes every access unit of a raw Annex-B file through the engine's video slot.
  void cast_file(uint32_t id, const std::string& path, media_test::CountingRenderer* renderer) {
    const auto packets = media_test::read_packets(path, false, nullptr);
    ASSERT_FALSE(packets.empty()) << path;
    int64_t pts = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
      engine().onVideoFrame(static_cast<int32_t>(id), packets[i].bytes.data(),
                            static_cast<uint32_t>(packets[i].bytes.size()), static_cast<uint64_t>(pts));
      pts += 33333;
      // The view attaches once the player the cast keeps is there.
      if (i == 0) {
        ASSERT_TRUE(players_.set_renderer(id, renderer));
      }
    }
  }

  PlayerManager players_;
  cast_test::PlayerSignalRecorder signals_{&players_};
  CastProtocolManager manager_{&players_};
};

TEST_F(CastProtocolManagerTest, AirplayStartsFirstAndInitTwiceStartsNothing) {
  EXPECT_EQ(airplay_test::order(), (std::vector<std::string>{"airplay init", "engine init"}));
  EXPECT_TRUE(manager_.is_initialized());
  EXPECT_TRUE(manager_.init(QStringLiteral("Receiver"), QString(), QString()));
  EXPECT_EQ(airplay_test::state().init_calls, 1);
  EXPECT_EQ(fake_ovixcast::state().init_calls, 1);
  // The bindings refuse a second start of their own as well.
  EXPECT_FALSE(OvixcastServer::instance().init("x", "", &manager_));
  EXPECT_FALSE(AirplayServer::instance().init("x", "", "", &manager_));
  EXPECT_EQ(fake_ovixcast::state().init_calls, 1);
  EXPECT_EQ(airplay_test::state().init_calls, 1);

  manager_.uninit();
  EXPECT_EQ(airplay_test::order(),
            (std::vector<std::string>{"airplay init", "engine init", "engine uninit", "airplay uninit"}));
  EXPECT_EQ(fake_ovixcast::state().sink, nullptr);
  manager_.uninit();
  EXPECT_EQ(fake_ovixcast::state().uninit_calls, 1);
  EXPECT_EQ(airplay_test::state().uninit_calls, 1);
}

TEST_F(CastProtocolManagerTest, EngineFailureStopsAirplayAgain) {
  manager_.uninit();
  fake_ovixcast::reset();
  airplay_test::reset();
  fake_ovixcast::state().init_result = -5;
  const int mark = receiver_test::program_log().size();
  EXPECT_FALSE(manager_.init(QStringLiteral("Receiver"), QString(), QString()));
  EXPECT_FALSE(manager_.is_initialized());
  EXPECT_EQ(airplay_test::order(),
            (std::vector<std::string>{"airplay init", "engine init", "airplay uninit"}));
  EXPECT_EQ(fake_ovixcast::state().sink, nullptr);
  EXPECT_FALSE(OvixcastServer::instance().is_initialized());
  EXPECT_FALSE(AirplayServer::instance().is_initialized());
  const QByteArray log = receiver_test::program_log_since(mark);
  EXPECT_TRUE(log.contains("[OvixcastServer] [error] Init ovixcast sdk failed. -5")) << log.toStdString();
  EXPECT_TRUE(log.contains("[CastProtocolManager] [info] ovixcast init fail"));
}

TEST_F(CastProtocolManagerTest, AirplayFailureStartsNoEngine) {
  manager_.uninit();
  fake_ovixcast::reset();
  airplay_test::reset();
  airplay_test::state().init_result = 7;
  EXPECT_FALSE(manager_.init(QStringLiteral("Receiver"), QString(), QString()));
  EXPECT_EQ(airplay_test::order(), (std::vector<std::string>{"airplay init"}));
  EXPECT_EQ(fake_ovixcast::state().init_calls, 0);
  EXPECT_FALSE(manager_.is_initialized());
}

TEST_F(CastProtocolManagerTest, OneCastAtATimeWithoutTakeover) {
  ASSERT_TRUE(open_engine(5000001, "  Pixel 9 \t"));
  EXPECT_TRUE(players_.has_player(5000001));
  EXPECT_FALSE(open_engine(5000002));
  EXPECT_FALSE(players_.has_player(5000002));
  // The engine closes the refused cast at once: nothing of the first one changes.
  engine().onSessionClose(5000002);
  EXPECT_TRUE(players_.has_player(5000001));
  EXPECT_EQ(listed(), (std::vector<uint32_t>{5000001}));
  EXPECT_TRUE(fake_ovixcast::state().kickouts.empty());
  EXPECT_EQ(signals_.events(), (std::vector<std::string>{"created 5000001 0 [Pixel 9]"}));
}

TEST_F(CastProtocolManagerTest, TakeoverKicksTheOldestThroughItsOwnProtocol) {
  set_takeover(true);
  ASSERT_EQ(airplay().onSessionStart(77, "a", "b", "iPhone"), 0);
  ASSERT_TRUE(open_engine(5000001));
  // The AirPlay cast is kicked through the AirPlay library, before the new player exists.
  EXPECT_EQ(airplay_test::state().kickouts, (std::vector<uint32_t>{77}));
  EXPECT_TRUE(fake_ovixcast::state().kickouts.empty());
  EXPECT_EQ(listed(), (std::vector<uint32_t>{5000001}));
  EXPECT_TRUE(players_.has_player(77));  // until its end comes back

  airplay().onSessionStop(77);
  EXPECT_FALSE(players_.has_player(77));
  EXPECT_EQ(listed(), (std::vector<uint32_t>{5000001}));

  ASSERT_TRUE(open_engine(5000002));
  EXPECT_EQ(fake_ovixcast::state().kickouts, (std::vector<int32_t>{5000001}));
  EXPECT_EQ(listed(), (std::vector<uint32_t>{5000002}));
  engine().onSessionClose(5000001);
  EXPECT_FALSE(players_.has_player(5000001));
  EXPECT_TRUE(players_.has_player(5000002));
  EXPECT_EQ(listed(), (std::vector<uint32_t>{5000002}));
}

TEST_F(CastProtocolManagerTest, FailedPlayerCreationIsNotListed) {
  // A URL the demuxer cannot open: the player fails to start and the cast is refused.
  EXPECT_EQ(airplay().onSessionStartUrl(40, "a", "http://127.0.0.1:1/none.m3u8"), 1);
  EXPECT_FALSE(players_.has_player(40));
  EXPECT_TRUE(listed().empty());
  // So the next cast is admitted with takeover off.
  EXPECT_TRUE(open_engine(5000002));
  EXPECT_EQ(listed(), (std::vector<uint32_t>{5000002}));
}

TEST_F(CastProtocolManagerTest, KickoutOfAll) {
  manager_.slot_all_kickout();
  EXPECT_TRUE(fake_ovixcast::state().kickouts.empty());
  EXPECT_TRUE(airplay_test::state().kickouts.empty());

  ASSERT_TRUE(open_engine(5000001));
  const int mark = receiver_test::program_log().size();
  manager_.slot_all_kickout();
  EXPECT_EQ(fake_ovixcast::state().kickouts, (std::vector<int32_t>{5000001}));
  EXPECT_TRUE(listed().empty());
  EXPECT_TRUE(receiver_test::program_log_since(mark).contains("Kickout requested for player 5000001"));
  // The end comes back from the engine later.
  EXPECT_TRUE(players_.has_player(5000001));
  engine().onSessionClose(5000001);
  EXPECT_FALSE(players_.has_player(5000001));
}

TEST_F(CastProtocolManagerTest, PlayerParams) {
  const struct {
    CastProtocol protocol;
    int kind;
    PlayerType type;
    int audio_codec;
    int sample_rate;
  } cases[] = {
      {CastProtocol::Ovixcast, 0, PlayerType(0), 2, 48000},
      {CastProtocol::Ovixcast, 7, PlayerType(0), 2, 48000},
      {CastProtocol::Airplay, 1, PlayerType(1), 0, 44100},
      {CastProtocol::Airplay, 2, PlayerType(2), 0, 44100},
      {CastProtocol::Airplay, 3, PlayerType(3), 0, 44100},
      {CastProtocol::Airplay, -1, PlayerType(0), 0, 44100},
      {static_cast<CastProtocol>(5), 0, PlayerType(0), 0, 0},
  };
  for (const auto& c : cases) {
    const PlayerParams p = manager_.make_player_params(c.protocol, c.kind, 42, "src");
    EXPECT_EQ(p.id, 42u);
    EXPECT_EQ(p.source, "src");
    EXPECT_FALSE(p.av_sync_enabled);
    EXPECT_EQ(p.type, c.type) << c.kind;
    EXPECT_EQ(p.video_codec.codec.value, 1);
    EXPECT_EQ(p.video_codec.codec.kind, 1);
    EXPECT_TRUE(p.video_codec.config.empty());
    EXPECT_EQ(p.audio_codec.codec.value, c.audio_codec) << c.kind;
    EXPECT_EQ(p.audio_format.sample_rate, c.sample_rate) << c.kind;
    if (c.sample_rate != 0) {
      EXPECT_EQ(p.audio_format.sample_format.value, 3);
      EXPECT_EQ(p.audio_format.sample_format.kind, 1);
      EXPECT_EQ(p.audio_format.channels, 2);
      EXPECT_EQ(p.audio_format.channel_layout, 3u);
    }
    if (c.audio_codec == 2) {
      EXPECT_EQ(p.audio_codec.config, (std::vector<uint8_t>{0xB9, 0x91, 0x00}));
    }
    // Only the engine can be asked for a key frame, and the request names the cast.
    EXPECT_EQ(static_cast<bool>(p.request_key_frame), c.protocol == CastProtocol::Ovixcast) << c.kind;
    if (p.request_key_frame) {
      fake_ovixcast::state().key_frame_requests.clear();
      p.request_key_frame();
      EXPECT_EQ(fake_ovixcast::state().key_frame_requests, (std::vector<int32_t>{42}));
    }
  }
}

TEST_F(CastProtocolManagerTest, AudioAndCursorReachThePlayer) {
  ASSERT_TRUE(open_engine(5000001));
  media_test::CountingRenderer renderer;
  ASSERT_TRUE(players_.set_renderer(5000001, &renderer));
  const uint8_t aac[] = {0x21, 0x10, 0x04, 0x60, 0x8c, 0x1c};
  EXPECT_EQ(OvixcastServer::instance().on_audio_packet(5000001, aac, sizeof(aac), 1000),
            static_cast<int>(sizeof(aac)));
  EXPECT_EQ(OvixcastServer::instance().on_audio_packet(5000009, aac, sizeof(aac), 1000),
            0);  // no such player
  const uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  engine().onCursorPosition(5000001, 640, 360);
  engine().onCursorShape(5000001, png, sizeof(png));
  engine().onCursorHide(5000001);
  EXPECT_EQ(renderer.image_bytes.load(), sizeof(png));
  EXPECT_EQ(renderer.shown.load(), 1);
  EXPECT_EQ(renderer.hidden.load(), 1);
  {
    std::lock_guard<std::mutex> guard(renderer.mutex);
    ASSERT_EQ(renderer.positions.size(), 1u);
    EXPECT_EQ(renderer.positions[0], (std::pair<int16_t, int16_t>{640, 360}));
  }
  // Notices and queries of the AirPlay library go to the player without harm.
  airplay().onVolume(5000001, 55);
  airplay().onIntValue(5000001, 9);
  airplay().onInt64Value(5000001, 1LL << 40);
  airplay().onInt64Event(5000001, -4, 2);
  airplay().onFirstNotice(5000001);
  airplay().onDataBlock(5000001, 1, 2, nullptr, 5);
  EXPECT_EQ(airplay().queryFirstValue(5000001), 0);
  EXPECT_TRUE(players_.set_renderer(5000001, nullptr));
}

TEST_F(CastProtocolManagerTest, H265CastsGetAnH265PlayerAndShowPictures) {
  const std::string path = h265_file();
  ASSERT_FALSE(path.empty()) << "ffmpeg with libx265 is needed";
  ASSERT_TRUE(open_engine(5000001));
  media_test::CountingRenderer renderer;
  const int mark = receiver_test::program_log().size();
  cast_file(5000001, path, &renderer);
  EXPECT_TRUE(receiver_test::run_until([&] { return renderer.presented.load() > 0; }, 10000));
  {
    std::lock_guard<std::mutex> guard(renderer.mutex);
    EXPECT_EQ(renderer.last.width, 352);
    EXPECT_EQ(renderer.last.height, 288);
  }
  // Made again once, before the view attached; the view id stays the cast's.
  EXPECT_EQ(signals_.events(), (std::vector<std::string>{"created 5000001 0 [Pixel]", "destroyed 5000001",
                                                         "created 5000001 0 [Pixel]"}));
  EXPECT_TRUE(receiver_test::program_log_since(mark).contains("player 5000001: the stream is H.265"));
  EXPECT_EQ(listed(), (std::vector<uint32_t>{5000001}));
  EXPECT_TRUE(players_.set_renderer(5000001, nullptr));
}

TEST_F(CastProtocolManagerTest, H264CastsKeepTheirPlayer) {
  const std::string path = h264_file();
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(open_engine(5000001));
  media_test::CountingRenderer renderer;
  cast_file(5000001, path, &renderer);
  EXPECT_TRUE(receiver_test::run_until([&] { return renderer.presented.load() > 0; }, 10000));
  EXPECT_EQ(signals_.events(), (std::vector<std::string>{"created 5000001 0 [Pixel]"}));
  EXPECT_TRUE(players_.set_renderer(5000001, nullptr));
}

TEST(VideoCodecProbe, Table) {
  const struct {
    const char* name;
    std::vector<uint8_t> data;
    VideoCodecGuess want;
  } cases[] = {
      {"empty", {}, VideoCodecGuess::Unknown},
      {"h264 sps", {0, 0, 0, 1, 0x67, 0x42}, VideoCodecGuess::H264},
      {"h264 idr with three-byte start", {0, 0, 1, 0x65, 0x88}, VideoCodecGuess::H264},
      {"h264 p slice", {0, 0, 0, 1, 0x41, 0x9A}, VideoCodecGuess::Unknown},
      {"h265 vps", {0, 0, 0, 1, 0x40, 0x01, 0x0C}, VideoCodecGuess::H265},
      {"h265 sps", {0, 0, 1, 0x42, 0x01, 0x01}, VideoCodecGuess::H265},
      {"h265 pps after aud", {0, 0, 1, 0x46, 0x01, 0x50, 0, 0, 1, 0x44, 0x01, 0xC1}, VideoCodecGuess::H265},
      {"h265 trail slice", {0, 0, 1, 0x02, 0x01, 0xD0}, VideoCodecGuess::Unknown},
      {"start code at the very end", {0x11, 0, 0, 1}, VideoCodecGuess::Unknown},
      {"no start code", {0x67, 0x42, 0x40, 0x01}, VideoCodecGuess::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(probe_annexb_codec(c.data.data(), c.data.size()), c.want) << c.name;
  EXPECT_EQ(probe_annexb_codec(nullptr, 10), VideoCodecGuess::Unknown);
}

}  // namespace
