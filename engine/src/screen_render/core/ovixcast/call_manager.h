#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/ovixcast/i_call_user.h"
#include "core/ovixcast/mp_agent_sink.h"
#include "core/ovixcast2/ovixcast2_call_user.h"
#include "ovixcast.h"

class ChannelIdAllocator;
class MPAgent;

namespace cm {

class ReactorThread;

// The engine's call registry: admits or refuses each new call, keeps the admitted ones by
// channel id, relays their events to the media path and turns the application's requests
// into messages to the sender. Everything runs on "cm.iothread".
class CallManager : public ICallUser, public OvixCast2CallUser, public MPAgentSink {
 public:
  static constexpr uint32_t kFirstOvixCast2ChannelId = 5000000;
  static constexpr uint32_t kLastOvixCast2ChannelId = 5999999;
  // Shared by both generations: the refusal a sender hears and the reason of a receiver-side hang-up.
  static constexpr int32_t kRejectCode = -14;
  static constexpr int32_t kReceiverHangupReason = 2;

  static CallManager* instance();

  // Tests build their own; the engine uses instance().
  CallManager(MPAgent* agent, ChannelIdAllocator* ids);
  virtual ~CallManager();
  CallManager(const CallManager&) = delete;
  CallManager& operator=(const CallManager&) = delete;

  // The thread every later call must come from; debug and test builds check it. Set on that
  // thread before the first call reaches the registry.
  void setOwnerThread(const ReactorThread* thread) { m_ownerThread = thread; }

  int32_t onOvixCast2NewCall(std::shared_ptr<OvixCast2Call> call, int32_t vport, int32_t vtran_type,
                             int32_t v_tran_ft, int32_t aport, int32_t atran_type, int32_t a_tran_ft,
                             int32_t player_mode, const Cast2HostInfo* host, const Cast2SenderInfo* sender,
                             const VideoMediaInfoList& offered) override;
  void onOvixCast2CallEnd(std::shared_ptr<OvixCast2Call> call, int32_t reason) override;
  void onOvixCast2CallUpdate(std::shared_ptr<OvixCast2Call> call, int32_t ctrl, int32_t value) override;
  int32_t onOvixCast2CallLostHeartbeat(std::shared_ptr<OvixCast2Call> call, int32_t lossCount) override;
  void onOvixCast2CallCancelTimeoutWarning(std::shared_ptr<OvixCast2Call> call) override;
  void onOvixCast2CallUpdateMediaRsp(std::shared_ptr<OvixCast2Call> call,
                                     const VideoMediaInfo* media) override;
  std::unique_ptr<VideoMediaInfo> onOvixCast2CallReMediaNegotiation(std::shared_ptr<OvixCast2Call> call,
                                                                    const VideoMediaInfo* offered) override;

  // Ends a call from the receiver's side ("hangup" to the sender); always 0.
  int32_t hangupCall(int32_t channelId);
  void hangupCallBySenderId(const std::string& senderId);

  // Engine shut-down, each run on "cm.iothread": "hangup" to every sender; whether calls remain;
  // then the end of what remains, with its media sessions.
  void stopAllCalls();
  bool hasCalls() const;
  void endAllCalls();

  // The application's per-cast requests, by the channel id of the session that holds its player.
  void onRequestIFream(int32_t channelId);
  void onPausePlaying(int32_t channelId);
  void onRePlaying(int32_t channelId);
  void MediaReNegotiation(int32_t channelId);
  void onUpdateFullScreenStatus(int32_t channelId, int32_t isFullScreen);
  void updateMediaParameter(int32_t channelId, const OvixCastMediaInfoList* list);

  // Skips ids that a call or media session still holds, so a wrapped range never names two casts.
  int32_t newOvixCast2ChannelId();
  static bool isOvixCast2Channel(uint32_t id);

  size_t callCount() const { return m_cast2CallMap.size(); }

  // First-generation calls (channel ids 1 ... 1,000,000).
  static constexpr uint32_t kFirstCallChannelId = 1;
  static constexpr uint32_t kLastCallChannelId = 1000000;

  int onNewCall(std::shared_ptr<Call> call, MediaDesp* media, UserInfo* userInfo) override;
  void onConnectCall(std::shared_ptr<Call> call, MediaDesp* media) override;
  void onCallEnd(std::shared_ptr<Call> call, int reason) override;
  void onCallUpdate(std::shared_ptr<Call> call, MediaDesp* media) override;
  void onIFrameRequest(std::shared_ptr<Call> call) override;

  void onSetupChannelResp(const MediaPathReport* report, std::shared_ptr<Call> call) override;
  void onOpenChannelResp(const MediaPathReport* report, std::shared_ptr<Call> call) override;
  void onModifyChannelResp(const MediaPathReport* report, std::shared_ptr<Call> call) override;
  void onDestroyChannelResp(const MediaPathReport* report, std::shared_ptr<Call> call) override;
  void onRequestIFream(const MediaPathReport* report) override;
  void onModifyChannel(const MediaPathReport* report) override;
  void onRequestIFrameResp(const MediaPathReport* report, std::shared_ptr<Call> call) override;
  void onChannelDestroyed(const MediaPathReport* report) override;
  bool isMine(uint32_t channelId) override;

  // Ends the first-generation calls of one client type (reason 2); without one, the live calls.
  void hangupAllCall(int32_t clientType);
  void hangupAllCall();
  int32_t newCallChannelId();
  size_t gen1CallCount() const { return m_callMap.size(); }

 private:
  const ReactorThread* m_ownerThread = nullptr;
  std::shared_ptr<OvixCast2Call> findCast2Call(int32_t channelId) const;
  bool isChannelIdLive(int32_t id) const;

  // Answers the sender and ends a refused call, for both the direct and the reported set-up.
  void onSetupChannelResult(int result, const MediaDesp* local, const std::shared_ptr<Call>& call);
  std::shared_ptr<Call> findCall(uint32_t channelId) const;

  std::map<uint32_t, std::shared_ptr<Call>> m_callMap;
  std::map<int32_t, std::shared_ptr<OvixCast2Call>> m_cast2CallMap;
  MPAgent* m_mpAgent;
  ChannelIdAllocator* ids_;
};

}  // namespace cm
