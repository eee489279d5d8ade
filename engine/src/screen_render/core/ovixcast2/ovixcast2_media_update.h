#pragma once
// A sender's "update_media" and "update_media_rsp", handled alike by the UDP and TCP
// sessions. Session gives m_calls, m_callUser, sessionDigest() and sendMsg().
#include <memory>

#include "common/logger.h"
#include "core/ovixcast2/ovixcast2_session_codes.h"
#include "core/ovixcast2/ovixcast2_update_media.h"
#include "core/ovixcast2/ovixcast2_update_media_rsp.h"
#include "core/ovixcast2/video_media_info.h"

namespace cm {

template <class Session>
std::shared_ptr<OvixCast2Call> findSessionCall(const Session& session, int32_t id) {
  auto it = session.m_calls.find(id);
  return it == session.m_calls.end() ? nullptr : it->second;
}

// `logRefusals`: the UDP session reports an unknown call or a wrong token, the TCP one is silent.
template <class Session>
void handleOvixCast2UpdateMedia(Session& session, OvixCast2UpdateMedia& msg, bool logRefusals) {
  std::shared_ptr<OvixCast2Call> call = findSessionCall(session, msg.session);
  if (!call) {
    if (logRefusals) LOG_W("HandleUpdateMediaMsg failed,no call session:%d", msg.session);
    return;
  }
  if (msg.tokon != session.sessionDigest()) {
    if (logRefusals) LOG_W("HandleUpdateMediaMsg failed,tokon error session:%d", msg.session);
    return;
  }
  if (!session.m_callUser) return;
  std::unique_ptr<VideoMediaInfo> answer =
      session.m_callUser->onOvixCast2CallReMediaNegotiation(call, msg.v_media.get());
  const VideoMediaInfo cleared;
  OvixCast2UpdateMediaRsp rsp(msg.tokon, msg.seq, call->getSessionId(), answer ? 0 : kCast2MediaUpdateRefused,
                              answer ? *answer : cleared);
  session.sendMsg(rsp);
}

template <class Session>
void handleOvixCast2UpdateMediaRsp(Session& session, OvixCast2UpdateMediaRsp& msg) {
  std::shared_ptr<OvixCast2Call> call = findSessionCall(session, msg.session);
  if (!call || msg.tokon != session.sessionDigest()) return;
  if (msg.error_code != 0) {
    LOG_W("update media failed with error code: %d", msg.error_code);
    return;
  }
  if (session.m_callUser) session.m_callUser->onOvixCast2CallUpdateMediaRsp(call, msg.v_media.get());
}

}  // namespace cm
