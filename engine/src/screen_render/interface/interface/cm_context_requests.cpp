// The host's per-cast requests: each becomes a work item on cm.iothread.
#include <mutex>
#include <string>

#include "common/logger.h"
#include "core/ovixcast/cm_server_app.h"
#include "core/ovixcast/cm_server_events.h"
#include "framework/function_event.h"
#include "interface/interface/cm_context.h"

// Takes the event over whatever the result: 0 means the service object has queued it, anything
// else that it was released here. Callers must not use the event afterwards.
int CmContext::post(cm::IEvent* event) {
  // Stays -3 when no service object takes requests, before it runs or after closeRequests.
  int rc = -3;
  {
    std::lock_guard<std::mutex> lock(m_requestsMutex);
    if (m_requests) rc = m_requests->postEvent(event);
  }
  // Done after the lock is gone, so an event's clean-up here never holds up other threads that
  // want to post.
  if (rc != 0) event->release();
  return rc;
}

// Shares the lock with post: once this returns, no thread is still queueing on the service object
// and later requests get -3, so it can be stopped.
void CmContext::closeRequests() {
  std::lock_guard<std::mutex> lock(m_requestsMutex);
  m_requests = nullptr;
}

int CmContext::kickOut(int32_t playerId) { return post(new HangupChannelEvent(playerId)); }

int CmContext::reqIFrame(int32_t playerId) {
  LOG_D("reqIFrame for playerId:%d", playerId);
  return post(new AppReqIFrameEvent(playerId));
}

int CmContext::pausePlaying(int32_t playerId) {
  LOG_D("pause playing for playerId:%d", playerId);
  return post(new AppPausePlayingEvent(playerId));
}

int CmContext::resumePlaying(int32_t playerId) {
  LOG_D("recover playing for playerId:%d", playerId);
  return post(new AppResumePlayingEvent(playerId));
}

int CmContext::updateMediaParameter(int32_t playerId, const OvixCastMediaInfoList& list) {
  LOG_D("updateMediaParameter channelId:%d ", playerId);
  return post(new UpdateMediaParameterEvent(playerId, list));
}

int CmContext::notifyFullScreenState(int32_t playerId, int32_t fullscreen) {
  LOG_D("notifyFullScreenState channelId:%d fullscreen:%d", playerId, fullscreen);
  return post(new NotifyFullStatusEvent(playerId, fullscreen));
}

int CmContext::MediaReNegotiation(int32_t playerId) {
  LOG_D("MediaReNegotiation for playerId:%d", playerId);
  return post(new ChannelMediaReNegotiationEvent(playerId));
}

int CmContext::setRenderBuffer(int32_t playerId, void* buffer, int32_t size) {
  LOG_D("setRenderBuffer for playerId:%d bufferSize:%d", playerId, size);
  return post(new SetRenderBufferEvent(playerId, buffer, size));
}

int CmContext::hangup(int32_t channelId) { return post(new HangupEvent(channelId)); }

int CmContext::asyncSetVerifyDeviceId(const char* deviceId) {
  // The event may run after this call has returned, so it carries its own copy; null becomes an
  // empty id.
  std::string copy = deviceId ? deviceId : "";
  return post(new cm::FunctionEvent([copy] { CmContext::instance().setVerifyDeviceId(copy.c_str()); }));
}

int CmContext::setMdnsWhiteIP(const char* ip) {
  // Tested first, so a null address also gives -3 while the list is off or there is no service
  // object.
  if (!m_whiteIpListEnabled || !m_app) return -3;
  if (!ip) return -1;
  std::string copy = ip;
  LOG_D("SetMdnsWhiteIPEvent %s", copy.c_str());
  return post(new cm::FunctionEvent([copy] { CmContext::instance().SetWhiteIP(copy.c_str()); }));
}
