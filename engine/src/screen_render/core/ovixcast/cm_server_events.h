#pragma once
// The host's requests as work items for "cm.iothread": built on the host's thread,
// executed and released on the reactor thread. Each carries copies of its data.
#include <cstdint>

#include "framework/i_event.h"
#include "ovixcast.h"

namespace cm {
class CallManager;
}
class BaseMediaSession;

// A request for one cast, named by the player id the host knows it by. After a sender
// reconnects, its new session carries the old player id, so the session is found by player
// id and the call by that session's channel id.
class PlayerRequestEvent : public cm::IEvent {
 public:
  int execute() override;

 protected:
  PlayerRequestEvent(const char* name, int32_t playerId) : name_(name), playerId_(playerId) {}
  virtual void run(cm::CallManager& registry, BaseMediaSession& session) = 0;

 private:
  const char* name_;
  int32_t playerId_;
};

class HangupChannelEvent : public PlayerRequestEvent {
 public:
  explicit HangupChannelEvent(int32_t playerId) : PlayerRequestEvent("HangupChannelEvent", playerId) {}

 protected:
  void run(cm::CallManager& registry, BaseMediaSession& session) override;
};

class AppReqIFrameEvent : public PlayerRequestEvent {
 public:
  explicit AppReqIFrameEvent(int32_t playerId) : PlayerRequestEvent("ReqIFrameEvent", playerId) {}

 protected:
  void run(cm::CallManager& registry, BaseMediaSession& session) override;
};

class AppPausePlayingEvent : public PlayerRequestEvent {
 public:
  explicit AppPausePlayingEvent(int32_t playerId) : PlayerRequestEvent("AppPausePlayingEvent", playerId) {}

 protected:
  void run(cm::CallManager& registry, BaseMediaSession& session) override;
};

class AppResumePlayingEvent : public PlayerRequestEvent {
 public:
  explicit AppResumePlayingEvent(int32_t playerId) : PlayerRequestEvent("AppResumePlayingEvent", playerId) {}

 protected:
  void run(cm::CallManager& registry, BaseMediaSession& session) override;
};

class UpdateMediaParameterEvent : public PlayerRequestEvent {
 public:
  UpdateMediaParameterEvent(int32_t playerId, const OvixCastMediaInfoList& list)
      : PlayerRequestEvent("UpdateMediaParameterEvent", playerId), list_(list) {}

 protected:
  void run(cm::CallManager& registry, BaseMediaSession& session) override;

 private:
  OvixCastMediaInfoList list_;
};

class NotifyFullStatusEvent : public PlayerRequestEvent {
 public:
  NotifyFullStatusEvent(int32_t playerId, int32_t fullScreen)
      : PlayerRequestEvent("NotifyFullStatusEvent", playerId), fullScreen_(fullScreen) {}

 protected:
  void run(cm::CallManager& registry, BaseMediaSession& session) override;

 private:
  int32_t fullScreen_;
};

class ChannelMediaReNegotiationEvent : public PlayerRequestEvent {
 public:
  explicit ChannelMediaReNegotiationEvent(int32_t playerId)
      : PlayerRequestEvent("ChannelMediaReNegotiationEvent", playerId) {}

 protected:
  void run(cm::CallManager& registry, BaseMediaSession& session) override;
};

class SetRenderBufferEvent : public PlayerRequestEvent {
 public:
  SetRenderBufferEvent(int32_t playerId, void* buffer, int32_t size)
      : PlayerRequestEvent("SetRenderBuffer Event", playerId), buffer_(buffer), size_(size) {}

 protected:
  void run(cm::CallManager& registry, BaseMediaSession& session) override;

 private:
  void* buffer_;
  int32_t size_;
};

// Names the call by channel id, without a session lookup.
class HangupEvent : public cm::IEvent {
 public:
  explicit HangupEvent(int32_t channelId) : channelId_(channelId) {}
  int execute() override;

 private:
  int32_t channelId_;
};
