#include "core/ovixcast2/ovixcast2_udp_server_session.h"

#include <exception>

#include "common/logger.h"
#include "core/ovixcast2/hash_token.h"
#include "core/ovixcast2/log_mask.h"
#include "core/ovixcast2/ovixcast2_call_leg.h"
#include "core/ovixcast2/ovixcast2_media_update.h"
#include "core/ovixcast2/ovixcast2_received_text.h"
#include "core/ovixcast2/ovixcast2_session_codes.h"
#include "core/ovixcast2/ovixcast2_setup_checks.h"
#include "core/ovixcast2/ovixcast2_udp_session_manager.h"
#include "core/ovixcast2/session_token.h"
#include "framework/io_thread.h"
#include "interface/interface/cm_context.h"

namespace cm {

namespace {

using UdpCallLeg = OvixCast2CallLeg<OvixCast2UdpServerSession>;

// Message texts are only worth masking when the line will be written.
std::string loggable(const std::string& text, uint32_t level) {
  return Logger::instance().logLevel() >= level ? maskSecrets(text) : std::string();
}

// A sender id that is really a token never reaches the log.

}  // namespace

const char* OvixCast2UdpServerSession::stateName(int32_t state) {
  switch (state) {
    case SESSION_STATE_INIT:
      return "SESSION_STATE_INIT";
    case SESSION_STATE_LOGINED:
      return "SESSION_STATE_LOGINED";
    case SESSION_STATE_CONNECTED:
      return "SESSION_STATE_CONNECTED";
    case SESSION_STATE_HEARTBEAT_LOST_WARN:
      return "SESSION_STATE_HEARTBEAT_LOST_WARN";
    case SESSION_STATE_FAILED:
      return "SESSION_STATE_FAILED";
    case SESSION_STATE_ENDED:
      return "SESSION_STATE_ENDED";
    default:
      return "UNKNOW_STATE";
  }
}

OvixCast2UdpServerSession::OvixCast2UdpServerSession(OvixCast2UdpSessionManager* manager, OvixCast2CallUser* callUser,
                                                     UdpConnection* connection)
    : OvixCast2UdpSessionBase(callUser, connection),
      _manager(manager),
      _session_id(manager ? manager->allocSessionId() : OvixCast2UdpSessionManager::kFirstSessionId),
      _heartbeat_attemps(CmContext::instance().hbAttempts()),
      _heartbeat_interval(CmContext::instance().hbInterval()),
      _second_ms(manager ? manager->secondMs() : 1000) {
  _check_handler = std::make_unique<OvixCast2CheckSessionHandler>(this);
  if (m_ioThread) {
    const int id = m_ioThread->scheduleTimer(_check_handler.get(), nullptr, sessionSeconds(1, _second_ms), true);
    _check_timer_id = id < 0 ? -1 : id;
  }
}

OvixCast2UdpServerSession::~OvixCast2UdpServerSession() {
  LOG_D("~OvixCast2UdpServerSession _session_id:%d ", _session_id);
  stopHeartbeatTimer();
  _heartbeat_handler.reset();
  if (_check_timer_id != -1 && m_ioThread) m_ioThread->cancelTimer(_check_timer_id);
  _check_timer_id = -1;
  _check_handler.reset();
  _recv_result.reset();
  _transaction_db.reset();
}

int OvixCast2UdpServerSession::onOvixCast2Message(const std::string& text) {
  // Whatever happens below, the next message starts without a current request.
  struct Done {
    OvixCast2UdpServerSession* self;
    ~Done() {
      self->_recv_result.reset();
      self->_cur_msg = nullptr;
    }
  } done{this};

  try {
    OvixCast2ReceivedText received = OvixCast2ReceivedText::parse(text, true);
    switch (received.status) {
      case OvixCast2ReceivedText::kNotJson:
        LOG_E("OvixCast2UdpServerSession::parseMsg failed:%s err:%s", loggable(text, LOG_ERROR).c_str(),
              received.errors.c_str());
        return 0;
      case OvixCast2ReceivedText::kNotObject:
        LOG_E("OvixCast2UdpServerSession ==> parseMsg failed: root is not an object");
        return 0;
      case OvixCast2ReceivedText::kNoMsg:
        LOG_E("OvixCast2UdpServerSession::parseMsg failed:%s ", loggable(text, LOG_ERROR).c_str());
        return 0;
      case OvixCast2ReceivedText::kNoSeq:
        LOG_E("OvixCast2UdpServerSession::parseMsg failed:%s no seq", loggable(text, LOG_ERROR).c_str());
        return 0;
      case OvixCast2ReceivedText::kOk:
        break;
    }
    _last_msg_text = text;
    const int32_t kind = OvixCast2Msg::classify(received.name, false);
    if (_transaction_db) {
      _recv_result = _transaction_db->RecvMsg(received.seq, text, kind);
      if (_recv_result && _recv_result->opt_type != RecvResult::kHandle) {
        LOG_W("not valid msg,ignore it,opt_type:%d msg:%s", _recv_result->opt_type, loggable(text, LOG_WARN).c_str());
        return 0;
      }
    }
    dispatch(received.name, received.root, text);
  } catch (const std::exception& e) {
    LOG_E("OvixCast2UdpServerSession _session_id:%d dropped a message it could not handle: %s", _session_id,
          e.what());
  } catch (...) {
    LOG_E("OvixCast2UdpServerSession _session_id:%d dropped a message it could not handle", _session_id);
  }
  return 0;
}

void OvixCast2UdpServerSession::dispatch(const std::string& name, const Json::Value& root, const std::string& text) {
  if (name == OvixCast2Login::kName) {
    LOG_D("onOvixCast2Message udp: %s ", loggable(text, LOG_DEBUG).c_str());
    OvixCast2Login msg;
    msg.decode(root);
    _cur_msg = &msg;
    HandleLoginMsg(msg);
  } else if (name == OvixCast2Setup::kName) {
    LOG_D("onOvixCast2Message udp: %s ", loggable(text, LOG_DEBUG).c_str());
    OvixCast2Setup msg;
    msg.decode(root);
    _cur_msg = &msg;
    HandleSetupMsg(msg, OvixCast2SetupChecks::isComplete(root));
  } else if (name == OvixCast2Hangup::kName) {
    LOG_D("onOvixCast2Message udp: %s ", loggable(text, LOG_DEBUG).c_str());
    OvixCast2Hangup msg;
    msg.decode(root);
    _cur_msg = &msg;
    HandleHangupMsg(msg);
  } else if (name == OvixCast2Update::kName) {
    LOG_D("onOvixCast2Message udp: %s ", loggable(text, LOG_DEBUG).c_str());
    OvixCast2Update msg;
    msg.decode(root);
    _cur_msg = &msg;
    HandleUpdateMsg(msg);
  } else if (name == OvixCast2UpdateMediaRsp::kName) {
    LOG_D("onOvixCast2Message %s ", loggable(text, LOG_DEBUG).c_str());
    OvixCast2UpdateMediaRsp msg;
    msg.decode(root);
    HandleUpdateMediaRspMsg(msg);
  } else if (name == OvixCast2UpdateMedia::kName) {
    LOG_D("onOvixCast2Message %s ", loggable(text, LOG_DEBUG).c_str());
    OvixCast2UpdateMedia msg;
    msg.decode(root);
    HandleUpdateMediaMsg(msg);
  } else if (name == OvixCast2Heartbeat::kName) {
    OvixCast2Heartbeat msg;
    msg.decode(root);
    _cur_msg = &msg;
    HandleHeartbeatMsg(msg);
  }
  // The message lives on this frame only.
  _cur_msg = nullptr;
}

int OvixCast2UdpServerSession::sendMsg(OvixCast2Msg& msg) {
  if (msg.kind == OvixCast2Msg::kResponse && _cur_msg) msg.seq = _cur_msg->seq;
  std::string text;
  msg.encode(text);
  if (_transaction_db) {
    recordSent(msg.seq, text, msg.kind, msg.kind == OvixCast2Msg::kResponse ? _recv_result.get() : nullptr);
  }
  return sendText(text);
}

void OvixCast2UdpServerSession::sendRefusal(OvixCast2Msg& rsp) {
  rsp.kind = OvixCast2Msg::kResponse;
  sendMsg(rsp);
}

std::string OvixCast2UdpServerSession::peerKey() const { return m_connection ? m_connection->m_key : std::string(); }

std::string OvixCast2UdpServerSession::peerIp() const {
  return m_connection ? OvixCast2SetupChecks::peerIpText(m_connection->m_peerAddr) : std::string();
}

void OvixCast2UdpServerSession::HandleLoginMsg(OvixCast2Login& msg) {
  const std::string token = newSessionToken();
  OvixCast2LoginRsp rsp(token, 0, msg.seq);
  rsp.version = 2;
  rsp.ft = 1;
  if (msg.user != kOvixCast2LoginUser) {
    LOG_W("login with an unknown user name not answered, _session_id:%d", _session_id);
    return;
  }
  if (msg.ft != 0) {
    if (!_transaction_db) {
      LOG_I("start Transaction now for conn:%s", peerKey().c_str());
      startTransactions();
      _recv_result = _transaction_db->RecvMsg(msg.seq, _last_msg_text, msg.kind);
      if (_recv_result && _recv_result->opt_type != RecvResult::kHandle) {
        LOG_W("not valid msg,ignore it,opt_type:%d msg:%s", _recv_result->opt_type,
              loggable(_last_msg_text, LOG_WARN).c_str());
        return;
      }
    }
  } else {
    ResetTransactionDB();
  }
  const bool idIsToken = msg.sender_id.empty();
  const std::string senderId = idIsToken ? token : msg.sender_id;
  if (!_sender_id.empty()) {
    if (_sender_id == senderId) {
      LOG_W("samer senderid old:%s ,cur:%s", shownSenderId(_sender_id, _sender_id_is_token),
            shownSenderId(senderId, idIsToken));
    } else {
      LOG_W("diff senderid old :%s ,cur:%s", shownSenderId(_sender_id, _sender_id_is_token),
            shownSenderId(senderId, idIsToken));
      endCall(kCast2EndReplaced);
    }
  }
  _sender_id = senderId;
  _sender_id_is_token = idIsToken;
  _token = token;
  _hashtoken = hashToken(token);
  LOG_I("login handled, _session_id:%d", _session_id);
  sendMsg(rsp);
  NotifyConnRecoverd();
  setState(SESSION_STATE_LOGINED);
}

void OvixCast2UdpServerSession::HandleSetupMsg(OvixCast2Setup& msg, bool complete) {
  const std::string ip = peerIp();
  Cast2HostInfo host;
  Cast2SenderInfo sender;
  OvixCast2SetupChecks::fillRecords(msg, ip, _sender_id, _session_id, host, sender);
  const int32_t refusal = OvixCast2SetupChecks::check(msg, complete, _hashtoken, ip, _pin_failed);
  if (refusal != 0) {
    OvixCast2SetupRsp rsp;
    OvixCast2SetupChecks::fillRefusal(msg, refusal, rsp);
    sendRefusal(rsp);
    if (OvixCast2SetupChecks::failsSession(refusal)) setState(SESSION_STATE_FAILED);
    return;
  }
  auto leg = std::make_shared<UdpCallLeg>(_hashtoken, weak_from_this());
  leg->setSessionId(_session_id);
  leg->setSenderId(_sender_id);
  // The registry answers the sender through the leg before this returns.
  const int32_t result = OvixCast2SetupChecks::offer(m_callUser, leg, msg, host, sender);
  if (result == kCast2NewCallAccepted) {
    endCall(kCast2EndReplaced);
    m_calls[_session_id] = leg;
    OvixCast2SetupChecks::takeHeartbeatValues(msg, _session_id, _heartbeat_interval, _heartbeat_attemps);
    setState(SESSION_STATE_CONNECTED);
  } else if (result == kCast2NewCallRejected) {
    LOG_E("rsp");
    setState(SESSION_STATE_FAILED);
  }
}

void OvixCast2UdpServerSession::HandleHangupMsg(OvixCast2Hangup& msg) {
  OvixCast2HangupRsp rsp;
  rsp.seq = msg.seq;
  rsp.tokon = msg.tokon;
  if (msg.tokon != _hashtoken) {
    rsp.session = -1;
    rsp.error = kCast2TokenMismatch;
    sendRefusal(rsp);
    return;
  }
  std::shared_ptr<OvixCast2Call> call = findSessionCall(*this, msg.session);
  if (!call) {
    rsp.session = msg.session;
    rsp.error = kCast2TokenMismatch;
    sendRefusal(rsp);
    return;
  }
  NotifyConnRecoverd();
  stopHeartbeatTimer();
  if (m_callUser) m_callUser->onOvixCast2CallEnd(call, kCast2EndHangup);
  m_calls.erase(msg.session);
  setState(SESSION_STATE_ENDED);
}

void OvixCast2UdpServerSession::HandleUpdateMsg(OvixCast2Update& msg) {
  if (_state != SESSION_STATE_CONNECTED) return;
  if (msg.tokon != _hashtoken) {
    LOG_E("HandleUpdateMsg REJECTED _session_id:%d session:%d seq:%d", _session_id, msg.session, msg.seq);
    return;
  }
  std::shared_ptr<OvixCast2Call> call = findSessionCall(*this, msg.session);
  if (!call) return;
  NotifyConnRecoverd();
  if (m_callUser) m_callUser->onOvixCast2CallUpdate(call, msg.ctrl, msg.value);
  OvixCast2CommonRsp rsp(msg.tokon, 0, msg.seq);
  sendMsg(rsp);
}

void OvixCast2UdpServerSession::HandleHeartbeatMsg(OvixCast2Heartbeat& msg) {
  OvixCast2Heartbeat refusal(_token, _session_id, msg.seq);
  refusal.error = kCast2HeartbeatRefused;
  if (_state != SESSION_STATE_CONNECTED && _state != SESSION_STATE_HEARTBEAT_LOST_WARN) {
    sendRefusal(refusal);
    return;
  }
  if (msg.tokon != _hashtoken) {
    sendRefusal(refusal);
    LOG_E("heart REJECTED _session_id:%d session:%d seq:%d", _session_id, msg.session, msg.seq);
    return;
  }
  // Armed for each call: a timer stopped with an earlier call is started again here.
  if (_heartbeat_timer_id == -1) startHeartbeatTimer();
  NotifyConnRecoverd();
  OvixCast2Heartbeat answer(msg.tokon, _session_id, msg.seq);
  answer.kind = OvixCast2Msg::kResponse;
  sendMsg(answer);
}

void OvixCast2UdpServerSession::HandleUpdateMediaMsg(OvixCast2UpdateMedia& msg) {
  handleOvixCast2UpdateMedia(*this, msg, true);
}

void OvixCast2UdpServerSession::HandleUpdateMediaRspMsg(OvixCast2UpdateMediaRsp& msg) {
  handleOvixCast2UpdateMediaRsp(*this, msg);
}

bool OvixCast2UdpServerSession::ParseOfflineCastCode(const std::string& extinfo, std::string& code) {
  return OvixCast2SetupChecks::ParseOfflineCastCode(extinfo, code);
}

int OvixCast2UdpServerSession::OnKickout() {
  LOG_I("OnKickout _session_id:%d ", _session_id);
  return 0;
}

void OvixCast2UdpServerSession::startHeartbeatTimer() {
  stopHeartbeatTimer();
  if (!_heartbeat_handler) _heartbeat_handler = std::make_unique<OvixCast2HandleHeartbeatEvent>(this);
  if (!m_ioThread) return;
  const int id = m_ioThread->scheduleTimer(_heartbeat_handler.get(), nullptr,
                                           sessionSeconds(_heartbeat_interval, _second_ms), true);
  _heartbeat_timer_id = id < 0 ? -1 : id;
}

void OvixCast2UdpServerSession::HandleTimeoutEvent() {
  ++_missed_heartbeats;
  if (_missed_heartbeats <= _heartbeat_attemps) return;
  auto it = m_calls.find(_session_id);
  if (it == m_calls.end()) return;
  std::shared_ptr<OvixCast2Call> call = it->second;
  if (!call) {
    LOG_E("HandleTimeoutEvent no call _session_id:%d", _session_id);
    stopHeartbeatTimer();
    return;
  }
  if (!m_callUser) {
    LOG_E("HandleTimeoutEvent no m_callUser _session_id:%d", _session_id);
    stopHeartbeatTimer();
    return;
  }
  const int32_t answer = m_callUser->onOvixCast2CallLostHeartbeat(call, _missed_heartbeats);
  _heartbeat_warning = true;
  if (answer > 0) {
    stopHeartbeatTimer();
    call->hangup();
    m_callUser->onOvixCast2CallEnd(call, kCast2EndHeartbeatLost);
    m_calls.erase(_session_id);
  } else if (answer < 0) {
    LOG_E("onOvixCast2CallLostHeartbeat get err code: %d", answer);
    stopHeartbeatTimer();
  }
}

void OvixCast2UdpServerSession::NotifyConnRecoverd() {
  _missed_heartbeats = 0;
  if (_state == SESSION_STATE_FAILED || _state == SESSION_STATE_ENDED) return;
  if (!_heartbeat_warning) return;
  std::shared_ptr<OvixCast2Call> call = findSessionCall(*this, _session_id);
  if (!call || !m_callUser) return;
  m_callUser->onOvixCast2CallCancelTimeoutWarning(call);
  _heartbeat_warning = false;
}

void OvixCast2UdpServerSession::stopHeartbeatTimer() {
  if (_heartbeat_timer_id != -1) {
    if (m_ioThread) m_ioThread->cancelTimer(_heartbeat_timer_id);
    _heartbeat_timer_id = -1;
  }
  _heartbeat_warning = false;
  _missed_heartbeats = 0;
}

void OvixCast2UdpServerSession::endCall(int32_t reason) {
  std::shared_ptr<OvixCast2Call> call = findSessionCall(*this, _session_id);
  if (!call) return;
  stopHeartbeatTimer();
  if (m_callUser) m_callUser->onOvixCast2CallEnd(call, reason);
  m_calls.erase(_session_id);
}

void OvixCast2UdpServerSession::setState(int32_t state) {
  if (state == _state) return;
  LOG_I("UdpServerSession _session_id:%d  State from %s to %s", _session_id, stateName(_state), stateName(state));
  _state = state;
}

void OvixCast2UdpServerSession::onCheckTimer() { tickTransactions(); }

void OvixCast2UdpServerSession::ResetTransactionDB() {
  LOG_D("ResetTransactionDB _session_id:%d", _session_id);
  _recv_result.reset();
  _transaction_db.reset();
}

void OvixCast2UdpServerSession::startTransactions() {
  _transaction_db = std::make_unique<TransactionDB>([this](const std::string& text) { return sendText(text); });
}

void OvixCast2UdpServerSession::tickTransactions() {
  if (_transaction_db) _transaction_db->tick();
}

int32_t OvixCast2UdpServerSession::recordSent(int32_t seq, const std::string& text, int32_t kind,
                                              RecvResult* current) {
  return _transaction_db ? _transaction_db->recordSent(seq, text, kind, current) : 0;
}

std::unique_ptr<RecvResult> OvixCast2UdpServerSession::filterReceived(int32_t seq, const std::string& text,
                                                                      int32_t kind) {
  return _transaction_db ? _transaction_db->RecvMsg(seq, text, kind) : nullptr;
}

int OvixCast2UdpServerSession::onSessionClose(int reason) {
  LOG_D("onSessionClose _session_id:%d reason:%d ", _session_id, reason);
  ResetTransactionDB();
  // The manager's list may hold the last owner: nothing of this session is used after this.
  std::shared_ptr<OvixCast2UdpServerSession> self = weak_from_this().lock();
  if (_manager && self) _manager->removeSession(self, reason);
  return 0;
}

}  // namespace cm
