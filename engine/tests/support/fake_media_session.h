#pragma once
// A media session that keeps the contract of the real one (player channel opened or taken
// over at set-up, ports owned from set-up and given back when deleted, channel released at
// teardown) without any media sockets, plus the controls a test needs.
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/media/common/base_media_session.h"
#include "core/media/common/media_session_factory.h"

class OvixCastPortManager;

namespace test_support {

class FakeMediaSessionFactory;

class FakeMediaSession : public BaseMediaSession {
 public:
  FakeMediaSession(FakeMediaSessionFactory* factory, int32_t channelId, BaseMediaSessionListener* listener,
                   JNIPlayerChannel* channel);
  ~FakeMediaSession() override;

  bool checkMediaAlive() override { return alive; }
  int teardown() override;
  int dispatchSendHeartBeatLossCount(uint32_t lossCount) override;
  void dispatchCancelTimeoutWarning() override;
  void dispatchModifyChannel(int type, int value) override;
  int dispatchSetup(Cast2ChannelAnswer* local, const Cast2ChannelAnswer* remote, const char* localVideoAddr,
                    const char* secondAddr) override;
  JNIPlayerChannel* detachPlayerChannel() override;
  void atachPlayerChannel(JNIPlayerChannel* channel) override;
  std::unique_ptr<VideoMediaInfo> onReMediaNegotiation(const VideoMediaInfo* offered) override;
  void onUpdateMediaRsp(const VideoMediaInfo* media) override;

  JNIPlayerChannel* channel() const { return channel_; }
  bool tornDown() const { return tornDown_; }

  bool alive = true;
  std::vector<std::pair<int, int>> modifies;
  std::vector<uint32_t> cancelWarnings;
  int updateMediaRspCount = 0;

 private:
  FakeMediaSessionFactory* factory_;
  JNIPlayerChannel* channel_;
  uint16_t ports_[3] = {0, 0, 0};
  bool tornDown_ = false;
};

class FakeMediaSessionFactory : public MediaSessionFactory {
 public:
  explicit FakeMediaSessionFactory(OvixCastPortManager& ports) : ports_(ports) {}

  BaseMediaSession* create(int32_t channelId, BaseMediaSessionListener* listener,
                           JNIPlayerChannel* channel) override;

  // The next set-up fails with `code` after its player channel was opened or taken over.
  void failNextSetup(int code) { nextSetupResult_ = code; }
  // The next create gives no session at all.
  void refuseNextCreate() { refuseNextCreate_ = true; }

  // The live session of a channel id, or null.
  FakeMediaSession* session(int32_t channelId) const;
  // The live session whose player channel has this player id, or null.
  FakeMediaSession* sessionOfPlayer(int32_t playerId) const;
  size_t liveCount() const { return live_.size(); }
  OvixCastPortManager& ports() { return ports_; }

 private:
  friend class FakeMediaSession;
  int takeSetupResult();

  OvixCastPortManager& ports_;
  std::map<int32_t, FakeMediaSession*> live_;
  int nextSetupResult_ = 0;
  bool refuseNextCreate_ = false;
};

}  // namespace test_support
