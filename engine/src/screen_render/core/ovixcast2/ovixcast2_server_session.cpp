/*
 * Runs the receiver's side of a TCP signalling session. Each text is parsed, counted as a sign of
 * life and dispatched by name to a handler, which checks the call or token where needed and
 * replies through sendMsg. Timeout handling and recovery share _heartbeat_warning:
 * HandleTimeoutEvent raises it, and the next well-formed message lets NotifyConnRecoverd act on
 * it. Errors travel through the I/O thread's event queue before the session closes, so the code
 * that met them can unwind first.
 */
#include "core/ovixcast2/ovixcast2_server_session.h"

#include <cstdint>

#include "common/logger.h"
#include "core/ovixcast2/ovixcast2_received_text.h"
#include "core/ovixcast2/ovixcast2_session_codes.h"
#include "core/ovixcast2/ovixcast2_session_manager.h"
#include "core/ovixcast2/ovixcast2_session_send_error_event.h"
#include "core/ovixcast2/session_token.h"
#include "framework/io_thread.h"

namespace cm {

namespace {

// For log lines only: on 64-bit builds the cast keeps just the low 32 bits, so the number may be
// negative and cannot be turned back into a pointer.
int addressNumber(const void* p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)); }

}  // namespace

OvixCast2ServerSession::OvixCast2ServerSession(OvixCast2SessionManager* manager, OvixCast2CallUser* callUser,
                                               TcpConnection* connection)
    : OvixCast2TcpSignallingSession(manager, callUser, connection) {
  LOG_I(
      "OvixCast2ServerSession [%d]:tcp connection addr:%d, m_sessionManager addr:%d, heartbeat attemps:%d, "
      "heartbeat interval:%d.",
      _session_id, addressNumber(connection), addressNumber(manager), _heartbeat_attemps,
      _heartbeat_interval);
}

OvixCast2ServerSession::~OvixCast2ServerSession() {
  LOG_D("~OvixCast2ServerSession _session_id:%d ", _session_id);
  // The timer is cancelled while m_ioThread and the handler are still in place; only then is the
  // handler let go.
  stopHeartbeatTimer();
  _heartbeat_handler.reset();
}

int OvixCast2ServerSession::onOvixCast2Message(const std::string& text) {
  guarded("OvixCast2ServerSession", [&] {
    OvixCast2ReceivedText received = OvixCast2ReceivedText::parse(text, false);
    switch (received.status) {
      case OvixCast2ReceivedText::kNotJson:
        LOG_E("OvixCast2ServerSession::parseMsg failed:%s err:%s", loggable(text, LOG_ERROR).c_str(),
              received.errors.c_str());
        return;
      case OvixCast2ReceivedText::kNotObject:
        LOG_E("OvixCast2ServerSession ==> parseMsg failed: root is not an object, %d",
              static_cast<int>(received.root.type()));
        return;
      case OvixCast2ReceivedText::kNoMsg:
      // parse was called with seqRequired false, so kNoSeq does not occur here; the label keeps
      // the switch complete.
      case OvixCast2ReceivedText::kNoSeq:
        LOG_E("OvixCast2ServerSession::parseMsg failed:%s ", loggable(text, LOG_ERROR).c_str());
        return;
      case OvixCast2ReceivedText::kOk:
        break;
    }
    // Any well-formed message is a sign of life, whatever its name.
    _missed_heartbeats = 0;
    // Runs before dispatch because a handler such as hangup may drop the call that the recovery
    // has to look up.
    NotifyConnRecoverd();
    dispatch(received.name, received.root, text);
  });
  return 0;
}

void OvixCast2ServerSession::dispatch(const std::string& name, const Json::Value& root,
                                      const std::string& text) {
  // Heartbeats recur for as long as the session lives, so they are left out of the debug log.
  if (name != OvixCast2Heartbeat::kName) LOG_D("onOvixCast2Message %s ", loggable(text, LOG_DEBUG).c_str());
  dispatchRequest(name, root, text);
}

int OvixCast2ServerSession::sendMsg(OvixCast2Msg& msg) {
  std::string text;
  msg.encode(text);
  return sendText(text);
}

void OvixCast2ServerSession::HandleLoginMsg(OvixCast2Login& msg) {
  const std::string token = newSessionToken();
  OvixCast2LoginRsp rsp(token, 0, msg.seq);
  rsp.version = 2;
  rsp.ft = 0;
  const bool rightUser = msg.user == kOvixCast2LoginUser;
  if (!rightUser) rsp.error = kCast2WrongUser;
  takeSenderId(msg, token, [] {});
  // Only the expected user name makes the session take the token. Any other name still gets an
  // answer, with kCast2WrongUser in `error`.
  if (rightUser) takeToken(token);
  sendMsg(rsp);
}

void OvixCast2ServerSession::HandleHangupMsg(OvixCast2Hangup& msg) {
  OvixCast2HangupRsp rsp;
  std::shared_ptr<OvixCast2Call> call = hangupTarget(msg, rsp);
  // Without a matching call the timer keeps running and this handler sends nothing itself.
  if (!call) return;
  stopHeartbeatTimer();
  sendMsg(rsp);
  dropCall(call, msg.session, kCast2EndHangup);
}

void OvixCast2ServerSession::HandleUpdateMsg(OvixCast2Update& msg) {
  OvixCast2CommonRsp rsp(msg.tokon, 0, msg.seq);
  std::shared_ptr<OvixCast2Call> call = findSessionCall(*this, msg.session);
  if (!call || msg.tokon != _hashtoken) {
    // An unknown call and a wrong token give the same error code, and the call user is not told of
    // the update.
    rsp.error = kCast2TokenMismatch;
    sendMsg(rsp);
    return;
  }
  if (m_callUser) m_callUser->onOvixCast2CallUpdate(call, msg.ctrl, msg.value);
  sendMsg(rsp);
}

void OvixCast2ServerSession::HandleHeartbeatMsg(OvixCast2Heartbeat& msg) {
  keepHeartbeatTimer();
  answerHeartbeat(msg);
}

void OvixCast2ServerSession::HandleTimeoutEvent() {
  // Until the missed heartbeats are used up, a timeout event has no effect.
  if (!heartbeatsExhausted()) return;
  LOG_I("Connection timeout event occured.");
  _heartbeat_warning = true;
  std::shared_ptr<OvixCast2Call> call = findSessionCall(*this, _session_id);
  if (!call || !m_callUser) return;
  const int32_t answer = m_callUser->onOvixCast2CallLostHeartbeat(call, _missed_heartbeats);
  // The call user decides: a positive answer ends the call, while 0 or less keeps it and leaves
  // the warning raised for a later recovery.
  if (answer > 0) endLostCall(call);
}

void OvixCast2ServerSession::NotifyConnRecoverd() {
  // Called for each well-formed message, so the usual case must return at once. The early exits
  // below do not lower the flag, so the next message tries again.
  if (!_heartbeat_warning) return;
  LOG_I("session id value:%d in NotifyConnRecoverd.", _session_id);
  auto it = m_calls.find(_session_id);
  if (it == m_calls.end()) {
    LOG_E("No available call in OvixCast2CallMap.session:%d.", _session_id);
    return;
  }
  std::shared_ptr<OvixCast2Call> call = it->second;
  if (!call) {
    LOG_E("No available OvixCast2Call instance session:%d.", _session_id);
    return;
  }
  if (!m_callUser) {
    LOG_E("No available call user obj.");
    return;
  }
  cancelTimeoutWarning(call);
}

void OvixCast2ServerSession::stopHeartbeatTimer() {
  // An id of -1 means no timer is running, which makes repeated calls harmless, as when a hangup
  // is followed by the destructor.
  if (_heartbeat_timer_id == -1 || !m_ioThread) return;
  m_ioThread->cancelTimer(_heartbeat_timer_id);
  _heartbeat_timer_id = -1;
}

int OvixCast2ServerSession::onError(int reason) {
  OvixCast2SessionBase::onError(reason);
  // lock() yields null when no shared_ptr owns the session any more, for instance during
  // destruction; then nothing is posted.
  std::shared_ptr<OvixCast2ServerSession> self = weak_from_this().lock();
  if (!self || !m_ioThread) return 0;
  IEvent* event = new OvixCast2SessionSendErrorEvent(self, reason);
  // A non-zero result means the queue did not accept the event, so it is released here.
  if (m_ioThread->postEvent(event) != 0) event->release();
  return 0;
}

void OvixCast2ServerSession::OnSendErr(int reason) {
  LOG_D("OvixCast2ServerSession OnSendErr session_id:%d ", _session_id);
  onClose(reason);
}

int OvixCast2ServerSession::onSessionClose(int reason) {
  LOG_D("onSessionClose reason:%d ", reason);
  leaveManager(reason);
  return 0;
}

}  // namespace cm
