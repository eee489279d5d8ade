#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/ovixcast2/cast2_channel_answer.h"
#include "core/ovixcast2/cast2_host_info.h"
#include "core/ovixcast2/cast2_sender_info.h"
#include "core/ovixcast2/ovixcast2_call.h"
#include "platform/tick_count.h"

class BaseMediaSession;
class BaseMediaSessionListener;
class MediaSessionFactory;
class OvixCastPortManager;
struct OvixMediaStartParams;
struct MediaDesp;
struct UserInfo;

namespace cm {
class Call;
class CallManager;
}  // namespace cm

// Gives every admitted call its media session and control session, keyed by channel id,
// relays the call's events to that session and sweeps sessions whose media stopped.
// Everything runs on "cm.iothread".
class MPAgent {
 public:
  using MaxSessionsSource = std::function<int32_t()>;

  static MPAgent* instance();

  // Tests build their own; the engine uses instance().
  MPAgent(MediaSessionFactory* factory, OvixCastPortManager& ports, MaxSessionsSource maxSessions,
          platform::TickSource ticks);
  // Tears down what is left.
  ~MPAgent();
  MPAgent(const MPAgent&) = delete;
  MPAgent& operator=(const MPAgent&) = delete;

  void setCallManager(cm::CallManager* callManager) { callManager_ = callManager; }
  void setMediaSessionFactory(MediaSessionFactory* factory) { factory_ = factory; }

  // 0, -15 (session table full, nothing taken) or -14 (media set-up failed).
  int setupOvixCast2Channel(std::shared_ptr<cm::OvixCast2Call> call, const Cast2ChannelAnswer* remote,
                            Cast2ChannelAnswer* local, const Cast2HostInfo* host,
                            const Cast2SenderInfo* sender);
  // The media-engine layer: a session under the host's player id, without call or player channel
  // of its own; 0, or -14 when the set-up failed.
  int startMedia(int32_t playerId, const OvixMediaStartParams& params);
  // 0, or -1 when no media session has that channel id.
  int destroyChannel(uint32_t channelId);
  // Ends every media session that is left (engine shut-down).
  void destroyAllChannels();

  // First-generation calls. Set-up answers 0, -15 (session table full), or the settings' last
  // error (-14 while that is 0).
  int setupChannel(std::shared_ptr<cm::Call> call, const MediaDesp* remote, MediaDesp* local,
                   const UserInfo* host);
  // 0, or -1 when no media session has the call's channel id.
  int openChannel(std::shared_ptr<cm::Call> call, const MediaDesp* media);
  int modifyChannel(std::shared_ptr<cm::Call> call, const MediaDesp* media);
  int destroyCallChannel(std::shared_ptr<cm::Call> call);
  static void dumpMediaDesp(const MediaDesp* media);

  int updateOvixCast2Call(std::shared_ptr<cm::OvixCast2Call> call, int ctrl, int value);
  int onUpdateMediaRsp(std::shared_ptr<cm::OvixCast2Call> call, const VideoMediaInfo* media);
  std::unique_ptr<VideoMediaInfo> onReMediaNegotiation(std::shared_ptr<cm::OvixCast2Call> call,
                                                       const VideoMediaInfo* offered);
  // The application's answer (> 0 ends the call); -1 no entry, -2 entry without session.
  int notifyLostHeartbeatMessage(std::shared_ptr<cm::OvixCast2Call> call, uint32_t lossCount);
  void notifyCancelTimeoutWarning(std::shared_ptr<cm::OvixCast2Call> call);

  // The liveness sweep: ends the calls of sessions whose media stopped.
  void checkMediaSessions();

  // First match in ascending channel-id order.
  BaseMediaSession* findSessionByPlayerId(int playerId) const;
  BaseMediaSession* findSessionBySenderId(const std::string& senderId) const;
  BaseMediaSession* findSessionBySenderIp(const char* ip) const;

  // True when a media session uses the id as its channel id or its player id.
  bool isChannelIdInUse(int32_t id) const;
  size_t sessionCount() const { return m_sesssions.size(); }

  // Sender device types without a cursor stream.
  static bool hasCursorStream(uint32_t deviceType);

 private:
  BaseMediaSession* sessionOf(const std::shared_ptr<cm::OvixCast2Call>& call) const;
  // The earlier session whose player channel a returning sender may take over.
  BaseMediaSession* findSessionForHandOver(const std::string& senderId, const char* ip) const;
  void releasePorts(uint16_t a, uint16_t b, uint16_t c);

  cm::CallManager* callManager_ = nullptr;
  MediaSessionFactory* factory_;
  OvixCastPortManager& ports_;
  MaxSessionsSource maxSessions_;
  platform::TickSource ticks_;
  std::map<uint32_t, BaseMediaSession*> m_sesssions;
  std::map<uint32_t, BaseMediaSessionListener*> ctrlSessions;
};
