/*
 * Runs the receiving end of one sender's signalling over UDP. The text of a datagram is parsed,
 * passed through the transaction table when one exists, and dispatched by message name to a
 * handler, whose answer goes back through sendMsg. While that runs, _cur_msg and _recv_result
 * describe the request in hand, so an answer can take its seq and be recorded against it. _state
 * follows login, setup and hang-up, and the update and heartbeat handlers check it before they
 * act. A repeating timer ticks the transaction table independently of incoming traffic.
 */
#include "core/ovixcast2/ovixcast2_udp_server_session.h"

#include <type_traits>

#include "common/logger.h"
#include "core/ovixcast2/ovixcast2_received_text.h"
#include "core/ovixcast2/ovixcast2_session_codes.h"
#include "core/ovixcast2/ovixcast2_setup_checks.h"
#include "core/ovixcast2/ovixcast2_udp_session_manager.h"
#include "core/ovixcast2/session_token.h"
#include "framework/io_thread.h"

namespace cm {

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

OvixCast2UdpServerSession::OvixCast2UdpServerSession(OvixCast2UdpSessionManager* manager,
                                                     OvixCast2CallUser* callUser, UdpConnection* connection)
    : OvixCast2UdpSignallingSession(manager, callUser, connection) {
  _check_handler = std::make_unique<OvixCast2CheckSessionHandler>(this);
  if (m_ioThread) {
    // Any negative id is folded into -1, the one value that means "no timer" to the destructor: a
    // result of -5 is stored as -1 and no cancel is attempted later.
    const int id =
        m_ioThread->scheduleTimer(_check_handler.get(), nullptr, sessionSeconds(1, _second_ms), true);
    _check_timer_id = id < 0 ? -1 : id;
  }
}

OvixCast2UdpServerSession::~OvixCast2UdpServerSession() {
  LOG_D("~OvixCast2UdpServerSession _session_id:%d ", _session_id);
  stopHeartbeatTimer();
  _heartbeat_handler.reset();
  // The timer was scheduled with a raw pointer to _check_handler, so it has to be cancelled before
  // the handler is freed.
  if (_check_timer_id != -1 && m_ioThread) m_ioThread->cancelTimer(_check_timer_id);
  _check_timer_id = -1;
  _check_handler.reset();
  _recv_result.reset();
  _transaction_db.reset();
}

// Returns 0 whatever happens to the text, so a caller cannot tell a handled message from a dropped
// one.
int OvixCast2UdpServerSession::onOvixCast2Message(const std::string& text) {
  // Whatever happens below, the next message starts without a current request.
  struct Done {
    OvixCast2UdpServerSession* self;
    ~Done() {
      self->_recv_result.reset();
      self->_cur_msg = nullptr;
    }
  } done{this};

  guarded("OvixCast2UdpServerSession", [&] {
    OvixCast2ReceivedText received = OvixCast2ReceivedText::parse(text, true);
    switch (received.status) {
      case OvixCast2ReceivedText::kNotJson:
        LOG_E("OvixCast2UdpServerSession::parseMsg failed:%s err:%s", loggable(text, LOG_ERROR).c_str(),
              received.errors.c_str());
        return;
      case OvixCast2ReceivedText::kNotObject:
        LOG_E("OvixCast2UdpServerSession ==> parseMsg failed: root is not an object");
        return;
      case OvixCast2ReceivedText::kNoMsg:
        LOG_E("OvixCast2UdpServerSession::parseMsg failed:%s ", loggable(text, LOG_ERROR).c_str());
        return;
      case OvixCast2ReceivedText::kNoSeq:
        LOG_E("OvixCast2UdpServerSession::parseMsg failed:%s no seq", loggable(text, LOG_ERROR).c_str());
        return;
      case OvixCast2ReceivedText::kOk:
        break;
    }
    // Kept because a login may create the transaction table only later, in HandleLoginMsg, which
    // then has to enter this same raw text into it.
    _last_msg_text = text;
    const int32_t kind = OvixCast2Msg::classify(received.name, false);
    if (_transaction_db) {
      _recv_result = _transaction_db->RecvMsg(received.seq, text, kind);
      // A null result lets the message through just as kHandle does; any other opt_type stops it
      // here, before a handler sees it.
      if (_recv_result && _recv_result->opt_type != RecvResult::kHandle) {
        LOG_W("not valid msg,ignore it,opt_type:%d msg:%s", _recv_result->opt_type,
              loggable(text, LOG_WARN).c_str());
        return;
      }
    }
    dispatch(received.name, received.root, text);
  });
  return 0;
}

namespace {

template <class Msg>
constexpr bool kMediaMsg =
    std::is_same<Msg, OvixCast2UpdateMedia>::value || std::is_same<Msg, OvixCast2UpdateMediaRsp>::value;

}  // namespace

// Heartbeats are too many to log.
template <class Msg>
void OvixCast2UdpServerSession::noteRequest(const std::string& text) {
  if constexpr (kMediaMsg<Msg>) {
    LOG_D("onOvixCast2Message %s ", loggable(text, LOG_DEBUG).c_str());
  } else if constexpr (!std::is_same<Msg, OvixCast2Heartbeat>::value) {
    LOG_D("onOvixCast2Message udp: %s ", loggable(text, LOG_DEBUG).c_str());
  }
}

// A media request or answer is not held: its answer is built with its own "seq".
template <class Msg>
void OvixCast2UdpServerSession::holdRequest(Msg& msg) {
  // With _cur_msg left null, sendMsg does not overwrite the seq the media answer already carries.
  if constexpr (!kMediaMsg<Msg>) _cur_msg = &msg;
}

void OvixCast2UdpServerSession::dispatch(const std::string& name, const Json::Value& root,
                                         const std::string& text) {
  dispatchRequest(name, root, text);
  // The message lived on that call's frame only.
  _cur_msg = nullptr;
}

int OvixCast2UdpServerSession::sendMsg(OvixCast2Msg& msg) {
  // Must precede encode, because the encoded text is what gets recorded and sent. While a request
  // with seq 7 is held, a response built with seq 0 leaves with seq 7.
  if (msg.kind == OvixCast2Msg::kResponse && _cur_msg) msg.seq = _cur_msg->seq;
  std::string text;
  msg.encode(text);
  if (_transaction_db) {
    // Only a response is tied to the received request; other kinds are recorded with a null
    // result. Recording comes before sending, so the entry exists even when sendText returns -1.
    recordSent(msg.seq, text, msg.kind, msg.kind == OvixCast2Msg::kResponse ? _recv_result.get() : nullptr);
  }
  return sendText(text);
}

void OvixCast2UdpServerSession::sendRefusal(OvixCast2Msg& rsp) {
  // The kind decides how sendMsg treats the message: only a kResponse takes the held request's seq
  // and is recorded against it.
  rsp.kind = OvixCast2Msg::kResponse;
  sendMsg(rsp);
}

std::string OvixCast2UdpServerSession::peerKey() const {
  return m_connection ? m_connection->m_key : std::string();
}

void OvixCast2UdpServerSession::HandleLoginMsg(OvixCast2Login& msg) {
  const std::string token = newSessionToken();
  OvixCast2LoginRsp rsp(token, 0, msg.seq);
  rsp.version = 2;
  rsp.ft = 1;
  // An unknown user gets no answer, and the token, the transaction table and the state all stay as
  // they were.
  if (msg.user != kOvixCast2LoginUser) {
    LOG_W("login with an unknown user name not answered, _session_id:%d", _session_id);
    return;
  }
  if (msg.ft != 0) {
    // This login passed onOvixCast2Message before there was a table, so it is entered here by
    // hand, which lets its answer be recorded against it. When a table already exists, the login
    // has been through it and must not be entered twice.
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
    // A login with ft 0 turns transactions off, so the answer below is sent without being
    // recorded.
    ResetTransactionDB();
  }
  takeSenderId(msg, token, [this] { endCall(kCast2EndReplaced); });
  takeToken(token);
  LOG_I("login handled, _session_id:%d", _session_id);
  sendMsg(rsp);
  // Still runs under the old state: for a failed or ended session it only clears the missed count
  // and returns, and the session becomes logged in afterwards.
  NotifyConnRecoverd();
  setState(SESSION_STATE_LOGINED);
}

void OvixCast2UdpServerSession::onSetupRefused(int32_t refusal) {
  // Refusals that failsSession does not pick out leave the state unchanged.
  if (OvixCast2SetupChecks::failsSession(refusal)) setState(SESSION_STATE_FAILED);
}

void OvixCast2UdpServerSession::onCallAccepting() { endCall(kCast2EndReplaced); }

// A result other than accepted or rejected leaves the state as it is.
void OvixCast2UdpServerSession::onSetupAnswered(int32_t result) {
  if (result == kCast2NewCallAccepted) {
    setState(SESSION_STATE_CONNECTED);
  } else if (result == kCast2NewCallRejected) {
    setState(SESSION_STATE_FAILED);
  }
}

void OvixCast2UdpServerSession::HandleHangupMsg(OvixCast2Hangup& msg) {
  OvixCast2HangupRsp rsp;
  std::shared_ptr<OvixCast2Call> call = hangupTarget(msg, rsp);
  if (!call) return;
  // Has to come before stopHeartbeatTimer, which clears the _heartbeat_warning flag this call
  // tests; in the other order a warning already given would not be withdrawn.
  NotifyConnRecoverd();
  stopHeartbeatTimer();
  dropCall(call, msg.session, kCast2EndHangup);
  setState(SESSION_STATE_ENDED);
}

void OvixCast2UdpServerSession::HandleUpdateMsg(OvixCast2Update& msg) {
  // An update in another state, with a wrong token or for a call that is not found is dropped
  // without an answer, whereas a heartbeat with a wrong state or token gets a refusal.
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
  // Reached only after the state and token checks, so a refused heartbeat does not reset the
  // missed count.
  keepHeartbeatTimer();
  NotifyConnRecoverd();
  answerHeartbeat(msg);
}

int OvixCast2UdpServerSession::OnKickout() {
  LOG_I("OnKickout _session_id:%d ", _session_id);
  return 0;
}

void OvixCast2UdpServerSession::HandleTimeoutEvent() {
  if (!heartbeatsExhausted()) return;
  auto it = m_calls.find(_session_id);
  if (it == m_calls.end()) return;
  // The copy keeps the call alive through the callback below, even if its entry leaves m_calls
  // meanwhile.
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
  // The call user decides what follows: a positive answer ends the call, a negative one stops the
  // supervision but keeps the call, and 0 leaves the timer running.
  const int32_t answer = m_callUser->onOvixCast2CallLostHeartbeat(call, _missed_heartbeats);
  // Set whatever the answer, so that after a 0 the next accepted message makes NotifyConnRecoverd
  // withdraw the warning.
  _heartbeat_warning = true;
  if (answer > 0) {
    endLostCall(call);
  } else if (answer < 0) {
    LOG_E("onOvixCast2CallLostHeartbeat get err code: %d", answer);
    stopHeartbeatTimer();
  }
}

void OvixCast2UdpServerSession::NotifyConnRecoverd() {
  // The count restarts in every state; the steps after it matter only if a warning was given and
  // the call still exists.
  _missed_heartbeats = 0;
  if (_state == SESSION_STATE_FAILED || _state == SESSION_STATE_ENDED) return;
  if (!_heartbeat_warning) return;
  std::shared_ptr<OvixCast2Call> call = findSessionCall(*this, _session_id);
  if (!call || !m_callUser) return;
  cancelTimeoutWarning(call);
}

// Can be called repeatedly: the id returns to -1 after the first cancel, and later calls only
// clear the warning and the count.
void OvixCast2UdpServerSession::stopHeartbeatTimer() {
  if (_heartbeat_timer_id != -1) {
    if (m_ioThread) m_ioThread->cancelTimer(_heartbeat_timer_id);
    _heartbeat_timer_id = -1;
  }
  _heartbeat_warning = false;
  _missed_heartbeats = 0;
}

// Without a call this does nothing, and the heartbeat timer is left alone too. The state is not
// changed here; that is up to the caller.
void OvixCast2UdpServerSession::endCall(int32_t reason) {
  std::shared_ptr<OvixCast2Call> call = findSessionCall(*this, _session_id);
  if (!call) return;
  stopHeartbeatTimer();
  dropCall(call, _session_id, reason);
}

void OvixCast2UdpServerSession::setState(int32_t state) {
  if (state == _state) return;
  LOG_I("UdpServerSession _session_id:%d  State from %s to %s", _session_id, stateName(_state),
        stateName(state));
  _state = state;
}

void OvixCast2UdpServerSession::onCheckTimer() { tickTransactions(); }

void OvixCast2UdpServerSession::ResetTransactionDB() {
  LOG_D("ResetTransactionDB _session_id:%d", _session_id);
  // From here on messages reach the handlers unfiltered and sendMsg records nothing, until
  // startTransactions builds a new table.
  _recv_result.reset();
  _transaction_db.reset();
}

void OvixCast2UdpServerSession::startTransactions() {
  _transaction_db =
      std::make_unique<TransactionDB>([this](const std::string& text) { return sendText(text); });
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
  // Null also stands for "no table", which onOvixCast2Message treats as a message to handle.
  return _transaction_db ? _transaction_db->RecvMsg(seq, text, kind) : nullptr;
}

int OvixCast2UdpServerSession::onSessionClose(int reason) {
  LOG_D("onSessionClose _session_id:%d reason:%d ", _session_id, reason);
  ResetTransactionDB();
  // Comes last because the manager's list owns the session, and leaving it may release the final
  // reference; no member is used after it.
  leaveManager(reason);
  return 0;
}

}  // namespace cm
