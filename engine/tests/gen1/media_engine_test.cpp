/*
 * Checks the media engine's smaller parts: the rotation of player ids, starting and destroying a
 * session from flat parameters, and the configuration built around a host's callbacks.
 * RecordingFactory hands the agent sessions that write what they receive into a record owned by
 * the factory, so it can be read after the agent has deleted the session. The factory must
 * therefore outlive the agent, which the order of the locals in each test ensures.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/media/common/base_media_session.h"
#include "core/media/common/media_session_factory.h"
#include "core/media/common/ovix_cast_port_manager.h"
#include "core/ovixcast/mp_agent.h"
#include "core/ovixcast2/cast2_channel_answer.h"
#include "core/ovixcast2/video_media_info.h"
#include "interface/interface/ovix_media_engine.h"
#include "interface/interface/player_id_bitmap.h"

namespace {

TEST(Gen1MediaEnginePlayerIds, RotateThroughSixteenIds) {
  PlayerIdBitmap ids;
  std::vector<int> got;
  // Seventeen takes from sixteen ids: 0 to 15 come out in order and the last take answers -1.
  for (int i = 0; i < 17; ++i) got.push_back(ids.take());
  std::vector<int> expected;
  for (int i = 0; i < 16; ++i) expected.push_back(i);
  expected.push_back(-1);
  EXPECT_EQ(got, expected);

  // An id given back is found again only when the cursor comes round to it.
  PlayerIdBitmap rotating;
  EXPECT_EQ(rotating.take(), 0);
  EXPECT_EQ(rotating.take(), 1);
  // The cursor already stands past 1, so the next takes give 2 to 15 although 0 is free; then the
  // search wraps and finds 0.
  rotating.release(0);
  EXPECT_EQ(rotating.take(), 2);
  for (int id = 3; id < 16; ++id) EXPECT_EQ(rotating.take(), id);
  EXPECT_EQ(rotating.take(), 0);

  // Ids beyond the bitmap change nothing.
  rotating.release(20);
  // All sixteen ids are out again. Had 20 been folded into the range as 20 % 16 = 4, this take
  // would return 4.
  EXPECT_EQ(rotating.take(), -1);
}

// What the fake sessions saw, kept beyond their deletion.
struct SetupRecord {
  // The defaults are the opposite of what the tests expect, so a create that was never called
  // cannot pass.
  int channelId = -1;
  bool hadListener = true;
  bool hadChannel = true;
  Cast2ChannelAnswer local;
  Cast2ChannelAnswer remote;
  VideoMediaInfo offered;
  std::string localAddr;
  std::string secondAddr;
  MediaSessionUserInfo user;
  bool tornDown = false;
  bool deleted = false;
};

class RecordingSession : public BaseMediaSession {
 public:
  RecordingSession(int32_t id, BaseMediaSessionListener* listener, SetupRecord* record, int result)
      : BaseMediaSession(id, listener), record_(record), result_(result) {}
  ~RecordingSession() override { record_->deleted = true; }
  int teardown() override {
    record_->tornDown = true;
    return 0;
  }
  int dispatchSendHeartBeatLossCount(uint32_t) override { return -3; }
  void dispatchCancelTimeoutWarning() override {}
  int dispatchSetup(Cast2ChannelAnswer* local, const Cast2ChannelAnswer* remote, const char* localAddr,
                    const char* secondAddr) override {
    // Copied before v_media is filled in below, so the record shows the local side as the agent
    // passed it, with a count of 0.
    record_->local = *local;
    record_->remote = *remote;
    // The single offered format is copied out during the call, while the remote side's array is
    // certain to exist. With another count, offered keeps its defaults.
    if (remote->v_media_count == 1) record_->offered = remote->v_media[0];
    // Building a string from the pointer needs a terminated text, so the agent has to add the NUL
    // that the parameter field may lack.
    record_->localAddr = localAddr;
    record_->secondAddr = secondAddr;
    record_->user = getUserInfo();
    // Like the real session: the negotiated format is a new array for the caller to free.
    local->v_media = new VideoMediaInfo[1];
    local->v_media_count = 1;
    // The new array is handed over even when the result is a failure, so the caller has to free it
    // on that path too.
    return result_;
  }
  JNIPlayerChannel* detachPlayerChannel() override { return nullptr; }
  void atachPlayerChannel(JNIPlayerChannel*) override {}
  std::unique_ptr<VideoMediaInfo> onReMediaNegotiation(const VideoMediaInfo*) override { return nullptr; }
  void onUpdateMediaRsp(const VideoMediaInfo*) override {}

 private:
  SetupRecord* record_;
  int result_;
};

class RecordingFactory : public MediaSessionFactory {
 public:
  // There is one record per factory, so a second create would overwrite the first. setupResult is
  // read here and must be set before startMedia.
  BaseMediaSession* create(int32_t id, BaseMediaSessionListener* listener,
                           JNIPlayerChannel* channel) override {
    record.channelId = id;
    record.hadListener = listener != nullptr;
    record.hadChannel = channel != nullptr;
    return new RecordingSession(id, listener, &record, setupResult);
  }
  SetupRecord record;
  int setupResult = 0;
};

OvixMediaStartParams startParams() {
  OvixMediaStartParams p;
  // Clears the fields not set below, so that nothing undefined reaches the agent.
  std::memset(&p, 0, sizeof(p));
  std::memset(p.localVideoAddr, 'L', sizeof(p.localVideoAddr));  // fills its field without a NUL
  std::strcpy(p.secondAddr, "10.1.2.3");
  // Each video value differs from its audio counterpart, such as codec 2 against 1 and flags 3
  // against 5, so a crossed assignment fails.
  p.videoSsrc = 0x1111;
  p.videoPort = 20010;
  p.videoCodec = 2;
  p.videoTransportType = 1;
  p.videoTransportFlags = 3;
  p.audioSsrc = 0x2222;
  p.audioPort = 20012;
  p.audioCodec = 1;
  p.audioTransportType = 4;
  p.audioTransportFlags = 5;
  p.frameRate = 30;
  p.bitRate = 4000;
  return p;
}

TEST(Gen1MediaEngineStart, BuildsBothSidesFromTheParameters) {
  OvixCastPortManager ports;
  RecordingFactory factory;
  MPAgent agent(
      &factory, ports, [] { return 0; }, platform::systemTickSource());
  ASSERT_EQ(agent.startMedia(7, startParams()), 0);
  const SetupRecord& r = factory.record;
  EXPECT_EQ(r.channelId, 7);
  EXPECT_FALSE(r.hadListener);
  EXPECT_FALSE(r.hadChannel);
  // The ports go only to the local side and the offered format only to the remote side; the
  // stream, codec and transport values go to both.
  EXPECT_EQ(r.local.vport, 20010);
  EXPECT_EQ(r.local.aport, 20012);
  EXPECT_EQ(r.local.mport, 0);
  EXPECT_EQ(r.local.v_media_count, 0);
  EXPECT_EQ(r.remote.vport, 0);
  EXPECT_EQ(r.remote.aport, 0);
  EXPECT_EQ(r.remote.player_mode, 0);
  for (const Cast2ChannelAnswer* side : {&r.local, &r.remote}) {
    EXPECT_EQ(side->v_stream_param, 0x1111);
    EXPECT_EQ(side->vcodec, 2);
    EXPECT_EQ(side->vtran_type, 1);
    EXPECT_EQ(side->v_tran_ft, 3);
    EXPECT_EQ(side->a_stream_param, 0x2222);
    EXPECT_EQ(side->acodec, 1);
    EXPECT_EQ(side->atran_type, 4);
    EXPECT_EQ(side->a_tran_ft, 5);
  }
  EXPECT_EQ(r.remote.v_media_count, 1);
  // The size is not among the parameters set above; it comes from the agent's side. The one frame
  // rate, 30, fills both framerate and max_framerate.
  EXPECT_EQ(r.offered.width, 1920);
  EXPECT_EQ(r.offered.height, 1080);
  EXPECT_EQ(r.offered.framerate, 30);
  EXPECT_EQ(r.offered.max_framerate, 30);
  EXPECT_EQ(r.offered.bitrate, 4000);
  EXPECT_EQ(r.offered.codec, 2);
  EXPECT_EQ(r.localAddr, std::string(64, 'L'));
  EXPECT_EQ(r.secondAddr, "10.1.2.3");
  // The sender's identity is fixed as well and owes nothing to the start parameters.
  EXPECT_STREQ(r.user.senderName, "rv1126");
  EXPECT_STREQ(r.user.senderIp, "0.0.0.0");
  EXPECT_EQ(r.user.deviceType, 0);

  EXPECT_EQ(agent.sessionCount(), 1u);
  EXPECT_EQ(agent.destroyChannel(7), 0);
  // Both flags are read from the factory's record, as the session itself is gone by now.
  EXPECT_TRUE(factory.record.tornDown);
  EXPECT_TRUE(factory.record.deleted);
}

TEST(Gen1MediaEngineStart, FailedSetupLeavesNothingBehind) {
  OvixCastPortManager ports;
  RecordingFactory factory;
  factory.setupResult = -6;
  MPAgent agent(
      &factory, ports, [] { return 0; }, platform::systemTickSource());
  // The session's own -6 is not passed on: the caller gets -14, and the session is deleted and no
  // longer counted.
  EXPECT_EQ(agent.startMedia(3, startParams()), -14);
  EXPECT_TRUE(factory.record.deleted);
  EXPECT_EQ(agent.sessionCount(), 0u);
}

// Static storage, because the callback is a plain function and has no object to write to. record
// follows both pointers, so a null one must be replaced before it gets here.
struct StatsSeen {
  static void record(uint32_t id, const OvixCastMediaStatistics* v, const OvixCastMediaStatistics* a) {
    playerId = id;
    video = *v;
    audio = *a;
  }
  static uint32_t playerId;
  static OvixCastMediaStatistics video;
  static OvixCastMediaStatistics audio;
};
uint32_t StatsSeen::playerId = 0;
OvixCastMediaStatistics StatsSeen::video{};
OvixCastMediaStatistics StatsSeen::audio{};

TEST(Gen1MediaEngineConfig, BuiltInSettingsAroundTheHostsCallbacks) {
  OvixMediaEngineCallbacks host{};
  host.onSessionClose = [](int32_t) {};
  host.onMediaStatistics = &StatsSeen::record;
  OvixCastConfig cfg = buildOvixMediaEngineConfig(host);
  EXPECT_EQ(cfg.traceLevel, 4);
  EXPECT_EQ(cfg.listenPort, 8188);
  EXPECT_EQ(cfg.maxSessions, 0);
  EXPECT_EQ(cfg.flags, 0u);
  EXPECT_STREQ(cfg.deviceName, "tavo06");
  EXPECT_STREQ(cfg.pin, "");
  EXPECT_EQ(cfg.callbacks.onSessionClose, host.onSessionClose);
  // The host sets neither this callback nor the heartbeat one, so both answers come from the
  // built-in functions.
  EXPECT_TRUE(cfg.callbacks.onSessionOpen(3, nullptr));
  EXPECT_EQ(cfg.callbacks.onHeartbeatTimeout(3, 99), 0);

  // A missing record reaches the host as zeros.
  OvixCastMediaStatistics audio{1.5f, 2.5f, 0.25f, 0.5f, 0};
  cfg.callbacks.onMediaStatistics(9, nullptr, &audio);
  EXPECT_EQ(StatsSeen::playerId, 9u);
  EXPECT_EQ(StatsSeen::video.kbps, 0.0f);
  EXPECT_EQ(StatsSeen::video.absent, 0);
  EXPECT_EQ(StatsSeen::audio.lostRate, 0.5f);
}

TEST(Gen1MediaEngineStop, PostsEvenForAnUnknownIdAndFailsWithoutAnEngine) {
  // Id 20 lies beyond the sixteen that PlayerIdBitmap gives out, and the answer is -3.
  EXPECT_EQ(StopOvixMediaSession(20), -3);
}

}  // namespace
