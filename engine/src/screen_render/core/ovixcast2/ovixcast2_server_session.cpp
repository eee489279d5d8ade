#include "core/ovixcast2/ovixcast2_server_session.h"

#include <cstdint>
#include <exception>

#include "common/logger.h"
#include "core/ovixcast2/hash_token.h"
#include "core/ovixcast2/log_mask.h"
#include "core/ovixcast2/ovixcast2_call_leg.h"
#include "core/ovixcast2/ovixcast2_media_update.h"
#include "core/ovixcast2/ovixcast2_received_text.h"
#include "core/ovixcast2/ovixcast2_session_codes.h"
#include "core/ovixcast2/ovixcast2_session_manager.h"
#include "core/ovixcast2/ovixcast2_session_send_error_event.h"
#include "core/ovixcast2/ovixcast2_setup_checks.h"
#include "core/ovixcast2/session_token.h"
#include "framework/io_thread.h"
#include "interface/interface/cm_context.h"

namespace cm {

namespace {

using TcpCallLeg = OvixCast2CallLeg<OvixCast2ServerSession>;

// Message texts are only worth masking when the line will be written.
std::string loggable(const std::string& text, uint32_t level) {
  return Logger::instance().logLevel() >= level ? maskSecrets(text) : std::string();
}

// A sender id that is really a token never reaches the log.

int addressNumber(const void* p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)); }

}  // namespace

OvixCast2ServerSession::OvixCast2ServerSession(OvixCast2SessionManager* manager, OvixCast2CallUser* callUser,
                                               TcpConnection* connection)
    : OvixCast2SessionBase(callUser, connection),
      m_sessionManager(manager),
      _session_id(manager ? manager->allocSessionId() : OvixCast2SessionManager::kFirstSessionId),
      _heartbeat_attemps(CmContext::instance().hbAttempts()),
      _heartbeat_interval(CmContext::instance().hbInterval()),
      _second_ms(manager ? manager->secondMs() : 1000) {
  LOG_I("OvixCast2ServerSession [%d]:tcp connection addr:%d, m_sessionManager addr:%d, heartbeat attemps:%d, "
        "heartbeat interval:%d.",
        _session_id, addressNumber(connection), addressNumber(manager), _heartbeat_attemps, _heartbeat_interval);
}

OvixCast2ServerSession::~OvixCast2ServerSession() {
  LOG_D("~OvixCast2ServerSession _session_id:%d ", _session_id);
  stopHeartbeatTimer();
  _heartbeat_handler.reset();
}

int OvixCast2ServerSession::onOvixCast2Message(const std::string& text) {
  try {
    OvixCast2ReceivedText received = OvixCast2ReceivedText::parse(text, false);
    switch (received.status) {
      case OvixCast2ReceivedText::kNotJson:
        LOG_E("OvixCast2ServerSession::parseMsg failed:%s err:%s", loggable(text, LOG_ERROR).c_str(),
              received.errors.c_str());
        return 0;
      case OvixCast2ReceivedText::kNotObject:
        LOG_E("OvixCast2ServerSession ==> parseMsg failed: root is not an object, %d",
              static_cast<int>(received.root.type()));
        return 0;
      case OvixCast2ReceivedText::kNoMsg:
      case OvixCast2ReceivedText::kNoSeq:
        LOG_E("OvixCast2ServerSession::parseMsg failed:%s ", loggable(text, LOG_ERROR).c_str());
        return 0;
      case OvixCast2ReceivedText::kOk:
        break;
    }
    // Any well-formed message is a sign of life, whatever its name.
    _missed_heartbeats = 0;
    NotifyConnRecoverd();
    dispatch(received.name, received.root, text);
  } catch (const std::exception& e) {
    LOG_E("OvixCast2ServerSession _session_id:%d dropped a message it could not handle: %s", _session_id, e.what());
  } catch (...) {
    LOG_E("OvixCast2ServerSession _session_id:%d dropped a message it could not handle", _session_id);
  }
  return 0;
}

void OvixCast2ServerSession::dispatch(const std::string& name, const Json::Value& root, const std::string& text) {
  if (name != OvixCast2Heartbeat::kName) LOG_D("onOvixCast2Message %s ", loggable(text, LOG_DEBUG).c_str());
  if (name == OvixCast2Login::kName) {
    OvixCast2Login msg;
    msg.decode(root);
    HandleLoginMsg(msg);
  } else if (name == OvixCast2Setup::kName) {
    OvixCast2Setup msg;
    msg.decode(root);
    HandleSetupMsg(msg, OvixCast2SetupChecks::isComplete(root));
  } else if (name == OvixCast2Hangup::kName) {
    OvixCast2Hangup msg;
    msg.decode(root);
    HandleHangupMsg(msg);
  } else if (name == OvixCast2Update::kName) {
    OvixCast2Update msg;
    msg.decode(root);
    HandleUpdateMsg(msg);
  } else if (name == OvixCast2UpdateMediaRsp::kName) {
    OvixCast2UpdateMediaRsp msg;
    msg.decode(root);
    HandleUpdateMediaRspMsg(msg);
  } else if (name == OvixCast2UpdateMedia::kName) {
    OvixCast2UpdateMedia msg;
    msg.decode(root);
    HandleUpdateMediaMsg(msg);
  } else if (name == OvixCast2Heartbeat::kName) {
    OvixCast2Heartbeat msg;
    msg.decode(root);
    HandleHeartbeatMsg(msg);
  }
}

int OvixCast2ServerSession::sendMsg(OvixCast2Msg& msg) {
  std::string text;
  msg.encode(text);
  return sendText(text);
}

std::string OvixCast2ServerSession::peerIp() const {
  return m_connection ? OvixCast2SetupChecks::peerIpText(m_connection->m_peerAddr) : std::string();
}

void OvixCast2ServerSession::HandleLoginMsg(OvixCast2Login& msg) {
  const std::string token = newSessionToken();
  OvixCast2LoginRsp rsp(token, 0, msg.seq);
  rsp.version = 2;
  rsp.ft = 0;
  const bool rightUser = msg.user == kOvixCast2LoginUser;
  if (!rightUser) rsp.error = kCast2WrongUser;
  const bool idIsToken = msg.sender_id.empty();
  const std::string senderId = idIsToken ? token : msg.sender_id;
  if (!_sender_id.empty()) {
    if (_sender_id == senderId) {
      LOG_W("samer senderid old:%s ,cur:%s", shownSenderId(_sender_id, _sender_id_is_token),
            shownSenderId(senderId, idIsToken));
    } else {
      LOG_W("diff senderid old :%s ,cur:%s", shownSenderId(_sender_id, _sender_id_is_token),
            shownSenderId(senderId, idIsToken));
    }
  }
  _sender_id = senderId;
  _sender_id_is_token = idIsToken;
  if (rightUser) {
    _token = token;
    _hashtoken = hashToken(token);
  }
  sendMsg(rsp);
}

void OvixCast2ServerSession::HandleSetupMsg(OvixCast2Setup& msg, bool complete) {
  const std::string ip = peerIp();
  Cast2HostInfo host;
  Cast2SenderInfo sender;
  OvixCast2SetupChecks::fillRecords(msg, ip, _sender_id, _session_id, host, sender);
  const int32_t refusal = OvixCast2SetupChecks::check(msg, complete, _hashtoken, ip, _pin_failed);
  if (refusal != 0) {
    OvixCast2SetupRsp rsp;
    OvixCast2SetupChecks::fillRefusal(msg, refusal, rsp);
    sendMsg(rsp);
    return;
  }
  auto leg = std::make_shared<TcpCallLeg>(_hashtoken, weak_from_this());
  leg->setSessionId(_session_id);
  leg->setSenderId(_sender_id);
  // The registry answers the sender through the leg before this returns.
  const int32_t result = OvixCast2SetupChecks::offer(m_callUser, leg, msg, host, sender);
  if (result == kCast2NewCallAccepted) {
    // The registry itself ends an earlier call of the same sender.
    m_calls[_session_id] = leg;
    OvixCast2SetupChecks::takeHeartbeatValues(msg, _session_id, _heartbeat_interval, _heartbeat_attemps);
  } else if (result == kCast2NewCallRejected) {
    LOG_E("rsp");
  }
}

void OvixCast2ServerSession::HandleHangupMsg(OvixCast2Hangup& msg) {
  OvixCast2HangupRsp rsp;
  rsp.seq = msg.seq;
  rsp.tokon = msg.tokon;
  rsp.session = -1;
  rsp.error = 0;
  if (msg.tokon != _hashtoken) {
    rsp.error = kCast2TokenMismatch;
    sendMsg(rsp);
    return;
  }
  std::shared_ptr<OvixCast2Call> call = findSessionCall(*this, msg.session);
  if (!call) {
    rsp.session = msg.session;
    rsp.error = kCast2TokenMismatch;
    sendMsg(rsp);
    return;
  }
  stopHeartbeatTimer();
  sendMsg(rsp);
  if (m_callUser) m_callUser->onOvixCast2CallEnd(call, kCast2EndHangup);
  m_calls.erase(msg.session);
}

void OvixCast2ServerSession::HandleUpdateMsg(OvixCast2Update& msg) {
  OvixCast2CommonRsp rsp(msg.tokon, 0, msg.seq);
  std::shared_ptr<OvixCast2Call> call = findSessionCall(*this, msg.session);
  if (!call || msg.tokon != _hashtoken) {
    rsp.error = kCast2TokenMismatch;
    sendMsg(rsp);
    return;
  }
  if (m_callUser) m_callUser->onOvixCast2CallUpdate(call, msg.ctrl, msg.value);
  sendMsg(rsp);
}

void OvixCast2ServerSession::HandleHeartbeatMsg(OvixCast2Heartbeat& msg) {
  // Armed for each call: a timer stopped with an earlier call is started again here.
  if (_heartbeat_timer_id == -1) startHeartbeatTimer();
  OvixCast2Heartbeat answer(msg.tokon, _session_id, msg.seq);
  answer.kind = OvixCast2Msg::kResponse;
  sendMsg(answer);
}

void OvixCast2ServerSession::HandleUpdateMediaMsg(OvixCast2UpdateMedia& msg) {
  handleOvixCast2UpdateMedia(*this, msg, false);
}

void OvixCast2ServerSession::HandleUpdateMediaRspMsg(OvixCast2UpdateMediaRsp& msg) {
  handleOvixCast2UpdateMediaRsp(*this, msg);
}

bool OvixCast2ServerSession::ParseOfflineCastCode(const std::string& extinfo, std::string& code) {
  return OvixCast2SetupChecks::ParseOfflineCastCode(extinfo, code);
}

void OvixCast2ServerSession::startHeartbeatTimer() {
  stopHeartbeatTimer();
  if (!_heartbeat_handler) _heartbeat_handler = std::make_unique<OvixCast2TCPHandleHeartbeatEvent>(this);
  if (!m_ioThread) return;
  const int id = m_ioThread->scheduleTimer(_heartbeat_handler.get(), nullptr,
                                           sessionSeconds(_heartbeat_interval, _second_ms), true);
  _heartbeat_timer_id = id < 0 ? -1 : id;
}

void OvixCast2ServerSession::HandleTimeoutEvent() {
  ++_missed_heartbeats;
  if (_missed_heartbeats <= _heartbeat_attemps) return;
  LOG_I("Connection timeout event occured.");
  _heartbeat_warning = true;
  std::shared_ptr<OvixCast2Call> call = findSessionCall(*this, _session_id);
  if (!call || !m_callUser) return;
  const int32_t answer = m_callUser->onOvixCast2CallLostHeartbeat(call, _missed_heartbeats);
  if (answer > 0) {
    stopHeartbeatTimer();
    call->hangup();
    m_callUser->onOvixCast2CallEnd(call, kCast2EndHeartbeatLost);
    m_calls.erase(_session_id);
  }
}

void OvixCast2ServerSession::NotifyConnRecoverd() {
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
  m_callUser->onOvixCast2CallCancelTimeoutWarning(call);
  _heartbeat_warning = false;
}

void OvixCast2ServerSession::stopHeartbeatTimer() {
  if (_heartbeat_timer_id == -1 || !m_ioThread) return;
  m_ioThread->cancelTimer(_heartbeat_timer_id);
  _heartbeat_timer_id = -1;
}

int OvixCast2ServerSession::onError(int reason) {
  OvixCast2SessionBase::onError(reason);
  std::shared_ptr<OvixCast2ServerSession> self = weak_from_this().lock();
  if (!self || !m_ioThread) return 0;
  IEvent* event = new OvixCast2SessionSendErrorEvent(self, reason);
  if (m_ioThread->postEvent(event) != 0) event->release();
  return 0;
}

void OvixCast2ServerSession::OnSendErr(int reason) {
  LOG_D("OvixCast2ServerSession OnSendErr session_id:%d ", _session_id);
  onClose(reason);
}

int OvixCast2ServerSession::onSessionClose(int reason) {
  LOG_D("onSessionClose reason:%d ", reason);
  // The manager's list may hold the last owner: nothing of this session is used after this.
  std::shared_ptr<OvixCast2ServerSession> self = weak_from_this().lock();
  if (m_sessionManager && self) m_sessionManager->removeSession(self, reason);
  return 0;
}

}  // namespace cm
