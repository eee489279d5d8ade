#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/media/common/base_media_session_listener.h"
#include "core/media/common/media_session_user_info.h"

struct Cast2ChannelAnswer;
struct VideoMediaInfo;
class JNIPlayerChannel;

// One call's media session as the media-path agent drives it. Everything is
// called on "cm.iothread".
class BaseMediaSession {
 public:
  BaseMediaSession(int32_t channelId, BaseMediaSessionListener* listener);
  virtual ~BaseMediaSession();
  BaseMediaSession(const BaseMediaSession&) = delete;
  BaseMediaSession& operator=(const BaseMediaSession&) = delete;

  // False once the session's media has stopped; the sweep then ends the call.
  virtual bool checkMediaAlive() { return true; }
  virtual void requestIFrame();
  // Closes sockets and streams and releases the player channel (the application's onSessionClose).
  virtual int teardown() = 0;
  // The player channel's onHeartbeatTimeout answer; -3 without a player channel.
  virtual int dispatchSendHeartBeatLossCount(uint32_t lossCount) = 0;
  virtual void dispatchCancelTimeoutWarning() = 0;
  virtual void dispatchModifyChannel(int type, int value);

  // Second-generation set-up: 0 on success, negative on failure. From this call on the
  // session owns the local record's ports and gives them back when it is deleted.
  virtual int dispatchSetup(Cast2ChannelAnswer* local, const Cast2ChannelAnswer* remote,
                            const char* localVideoAddr, const char* secondAddr) = 0;
  // Hands the player channel out (null when there is none) and forgets it.
  virtual JNIPlayerChannel* detachPlayerChannel() = 0;
  // Takes a player channel over; null is allowed.
  virtual void atachPlayerChannel(JNIPlayerChannel* channel) = 0;
  // The application's choice for a sender's new offer, or null.
  virtual std::unique_ptr<VideoMediaInfo> onReMediaNegotiation(const VideoMediaInfo* offered) = 0;
  virtual void onUpdateMediaRsp(const VideoMediaInfo* media) = 0;
  // What the output chain needs of its session: the attached player channel (null while
  // there is none) and the negotiated video payload type (96 H.264, 123 H.265).
  virtual JNIPlayerChannel* getPlayerChannel() const { return nullptr; }
  virtual int getVideoPayloadType() const { return 96; }

  // Bounded copies; every text stays NUL-terminated inside its field.
  void setUserInfo(int deviceType, const char* name, const char* ip, const char* mac, const char* extInfo,
                   int value);
  void setRenderBuffer(void* buffer, int32_t size);

  int32_t getChannelId() const { return channelId_; }
  // -1 until the session has a player channel.
  int32_t getPlayerId() const { return playerId_; }
  BaseMediaSessionListener* getListener() const { return listener_; }
  const MediaSessionUserInfo& getUserInfo() const { return userInfo_; }
  MediaSessionUserInfo& userInfo() { return userInfo_; }
  const std::string& getSenderId() const { return senderId_; }
  void setSenderId(const std::string& senderId) { senderId_ = senderId; }

 protected:
  void setPlayerId(int32_t playerId) { playerId_ = playerId; }

 private:
  int32_t channelId_;
  int32_t playerId_ = -1;
  BaseMediaSessionListener* listener_;
  MediaSessionUserInfo userInfo_;
  void* renderBuffer_ = nullptr;
  int32_t renderBufferSize_ = 0;
  std::string senderId_;
};
