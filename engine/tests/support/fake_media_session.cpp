/*
 * Stands in for media sessions by tracking who holds a player channel and three ports, without
 * opening sockets. A session enters itself in its factory's live map when built and leaves it when
 * destroyed, so the factory must outlive its sessions. Set-up reuses the attached player channel
 * or opens one, then takes the factory's one-shot result before filling in the local answer.
 * Teardown releases the channel, but the ports go back only on deletion.
 */
#include "fake_media_session.h"

#include "core/media/common/ovix_cast_port_manager.h"
#include "core/ovixcast2/cast2_channel_answer.h"
#include "interface/jni/ovix_cast_player_channel_factory.h"

namespace test_support {

FakeMediaSession::FakeMediaSession(FakeMediaSessionFactory* factory, int32_t channelId,
                                   BaseMediaSessionListener* listener, JNIPlayerChannel* channel)
    : BaseMediaSession(channelId, listener), factory_(factory), channel_(channel) {
  factory_->live_[channelId] = this;
}

FakeMediaSession::~FakeMediaSession() {
  for (uint16_t port : ports_) factory_->ports().ReleasePort(port);
  factory_->live_.erase(getChannelId());
}

int FakeMediaSession::teardown() {
  tornDown_ = true;
  OvixCastPlayerChannelFactory::release(channel_);
  // From here on heartbeat losses return -3 and cancel warnings are only recorded, so nothing
  // reaches the released channel.
  channel_ = nullptr;
  return 0;
}

int FakeMediaSession::dispatchSendHeartBeatLossCount(uint32_t lossCount) {
  if (channel_ == nullptr) return -3;
  return channel_->onHeartbeatTimeout(static_cast<int>(lossCount));
}

void FakeMediaSession::dispatchCancelTimeoutWarning() {
  cancelWarnings.push_back(1);
  if (channel_ != nullptr) channel_->onCancelTimeoutWarning();
}

void FakeMediaSession::dispatchModifyChannel(int type, int value) { modifies.emplace_back(type, value); }

int FakeMediaSession::dispatchSetup(Cast2ChannelAnswer* local, const Cast2ChannelAnswer* remote,
                                    const char* /*localVideoAddr*/, const char* /*secondAddr*/) {
  // Taken before any step that can fail, so the destructor gives the ports back after a failed
  // set-up too.
  ports_[0] = static_cast<uint16_t>(local->aport);
  ports_[1] = static_cast<uint16_t>(local->vport);
  ports_[2] = static_cast<uint16_t>(local->mport);
  userInfo().playerId = getChannelId();
  if (channel_ != nullptr) {
    channel_->OnSenderReConnect(local, &userInfo());
  } else {
    channel_ = OvixCastPlayerChannelFactory::create(local, &userInfo());
    if (channel_ == nullptr) return -1;
  }
  setPlayerId(channel_->getPlayerId());
  // Read only once the channel is in place: a forced failure leaves the channel attached, and
  // teardown still has to release it.
  const int result = factory_->takeSetupResult();
  if (result != 0) return result;
  local->vcodec = 1;
  // Only an audio codec of 2 is echoed; an offer of 3, for example, is answered with 1.
  local->acodec = remote->acodec == 2 ? 2 : 1;
  if (remote->v_media != nullptr && remote->v_media_count > 0) {
    // Just the first offered video entry is accepted. The array now belongs to the answer; the
    // session keeps no pointer to it.
    local->v_media = new VideoMediaInfo[1];
    local->v_media[0] = remote->v_media[0];
    local->v_media_count = 1;
  }
  return 0;
}

JNIPlayerChannel* FakeMediaSession::detachPlayerChannel() {
  JNIPlayerChannel* channel = channel_;
  // The caller takes the channel over; clearing it here keeps a later teardown from releasing it.
  channel_ = nullptr;
  return channel;
}

void FakeMediaSession::atachPlayerChannel(JNIPlayerChannel* channel) { channel_ = channel; }

std::unique_ptr<VideoMediaInfo> FakeMediaSession::onReMediaNegotiation(const VideoMediaInfo* offered) {
  if (channel_ == nullptr || offered == nullptr) return nullptr;
  return std::make_unique<VideoMediaInfo>(*offered);
}

void FakeMediaSession::onUpdateMediaRsp(const VideoMediaInfo* /*media*/) { ++updateMediaRspCount; }

BaseMediaSession* FakeMediaSessionFactory::create(int32_t channelId, BaseMediaSessionListener* listener,
                                                  JNIPlayerChannel* channel) {
  if (refuseNextCreate_) {
    refuseNextCreate_ = false;
    return nullptr;
  }
  return new FakeMediaSession(this, channelId, listener, channel);
}

FakeMediaSession* FakeMediaSessionFactory::session(int32_t channelId) const {
  auto it = live_.find(channelId);
  return it == live_.end() ? nullptr : it->second;
}

FakeMediaSession* FakeMediaSessionFactory::sessionOfPlayer(int32_t playerId) const {
  for (const auto& entry : live_) {
    if (entry.second->getPlayerId() == playerId) return entry.second;
  }
  return nullptr;
}

int FakeMediaSessionFactory::takeSetupResult() {
  const int result = nextSetupResult_;
  // Reset to 0, so a forced failure hits one set-up only.
  nextSetupResult_ = 0;
  return result;
}

}  // namespace test_support
