/*
 * Carries out the host's requests on the reactor thread. Requests that name a player id share one
 * lookup step, which finds the media session and hands it with the call registry to the subclass.
 * The subclass passes the session's channel id on to the registry, except for the render buffer,
 * which goes to the session itself.
 */
#include "core/ovixcast/cm_server_events.h"

#include "common/logger.h"
#include "core/media/common/base_media_session.h"
#include "core/ovixcast/call_manager.h"
#include "core/ovixcast/mp_agent.h"

int PlayerRequestEvent::execute() {
  BaseMediaSession* session = MPAgent::instance()->findSessionByPlayerId(playerId_);
  if (session == nullptr) {
    LOG_E("%s failed,can not find session,playerId:%d", name_, playerId_);
    // A cast may end while its request is still queued, so a miss is only logged and returns 0
    // like a request that ran.
    return 0;
  }
  run(*cm::CallManager::instance(), *session);
  return 0;
}

void HangupChannelEvent::run(cm::CallManager& registry, BaseMediaSession& session) {
  registry.hangupCall(session.getChannelId());
}

void AppReqIFrameEvent::run(cm::CallManager& registry, BaseMediaSession& session) {
  registry.onRequestIFream(session.getChannelId());
}

void AppPausePlayingEvent::run(cm::CallManager& registry, BaseMediaSession& session) {
  registry.onPausePlaying(session.getChannelId());
}

void AppResumePlayingEvent::run(cm::CallManager& registry, BaseMediaSession& session) {
  registry.onRePlaying(session.getChannelId());
}

void UpdateMediaParameterEvent::run(cm::CallManager& registry, BaseMediaSession& session) {
  // The list belongs to this event, so the pointer holds only as long as the event does.
  registry.updateMediaParameter(session.getChannelId(), &list_);
}

void NotifyFullStatusEvent::run(cm::CallManager& registry, BaseMediaSession& session) {
  registry.onUpdateFullScreenStatus(session.getChannelId(), fullScreen_);
}

void ChannelMediaReNegotiationEvent::run(cm::CallManager& registry, BaseMediaSession& session) {
  registry.MediaReNegotiation(session.getChannelId());
}

void SetRenderBufferEvent::run(cm::CallManager& /*registry*/, BaseMediaSession& session) {
  // The event copied the pointer and not the bytes, so the buffer has to outlive the posting of
  // the request.
  session.setRenderBuffer(buffer_, size_);
}

int HangupEvent::execute() {
  cm::CallManager::instance()->hangupCall(channelId_);
  return 0;
}
