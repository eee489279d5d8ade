/*
 * Runs the server's side of the JSON dialogue with one dongle. Incoming datagrams are parsed,
 * dispatched by their cmd and answered over the same connection. The state goes from kInit to
 * kConnected to kOver, or straight to kOver, and does not go back. A connect reply hands out a
 * token, and later commands are obeyed when they carry its hash. Two timers bound the session: one
 * for a peer that does not connect, one for missed heartbeats. Handlers hold a shared_ptr to the
 * session, because ending it removes it from the manager.
 */
#include "ovix_conn/server/udp_server_session.h"

#include <event2/event.h>

#include <cstring>
#include <exception>

#include "common/comstruct/field_text.h"
#include "common/comstruct/ovix_cast_request.h"
#include "common/comstruct/ovix_conn_rsp.h"
#include "common/comstruct/ovix_connect.h"
#include "common/comstruct/ovix_custom_key_event.h"
#include "common/comstruct/ovix_new_box_name.h"
#include "common/comstruct/ovix_result_message.h"
#include "common/comstruct/ovix_token_message.h"
#include "common/md5.h"
#include "framework/logger.h"
#include "framework/timer_scale.h"
#include "ovix_conn/server/ovix_conn_server_context.h"
#include "ovix_conn/server/udp_connection.h"
#include "ovix_conn/server/udp_server_session_manager.h"
#include "shared_base/uuid4.h"

namespace ovix_conn {
namespace {

constexpr int kRefusedCode = 500;

const char* stateName(UDPServerSession::State state) {
  switch (state) {
    case UDPServerSession::kInit:
      return "OVIXCONN_SESSION_AGENT_INIT";
    case UDPServerSession::kConnected:
      return "OVIXCONN_SESSION_AGENT_CONNECTED";
    case UDPServerSession::kOver:
      return "OVIXCONN_SESSION_AGENT_OVER";
  }
  return "";
}

}  // namespace

UDPServerSession::UDPServerSession(UDPServerSessionManager& manager, int sessionId, UDPConnection* connection,
                                   int keepaliveInterval, int keepaliveProbes)
    : manager_(manager),
      sessionId_(sessionId),
      connection_(connection),
      keepaliveInterval_(keepaliveInterval),
      keepaliveProbes_(keepaliveProbes) {}

UDPServerSession::~UDPServerSession() {
  // event_free also cancels a pending event, so no timer can fire with a dead session as its
  // argument.
  if (keepaliveTimer_) event_free(keepaliveTimer_);
  if (connectTimer_) event_free(connectTimer_);
  if (connection_) connection_->SetUser(nullptr);
}

void UDPServerSession::onData(const char* data, int len) {
  // A handler may end the session; it must live until the handler returns.
  auto self = shared_from_this();
  // Cuts the text at the first NUL, if there is one within len, so a peer may end its JSON with a
  // terminator as SendMessage does.
  HandleMessage(std::string(data, strnlen(data, static_cast<size_t>(len))));
}

void UDPServerSession::onClose(int reason) {
  auto self = shared_from_this();
  OVIX_CONN_LOG(kLogInfo, "udp server session onClose reason:%d session_id:%d", reason, sessionId_);
  // The acceptor erases the connection itself after this call, so it is not released here.
  Close(reason, false);
}

void UDPServerSession::HandleMessage(const std::string& text) {
  Json::Value value;
  bool parsed = false;
  try {
    parsed = OvixConnMessage::parse(text, value);
  } catch (const std::exception&) {
    parsed = false;
  }
  if (!parsed) {
    OVIX_CONN_LOG(kLogError, "Failed to parse json message");
    return;
  }
  if (!value.isObject()) {
    OVIX_CONN_LOG(kLogError, "invalid json string.");
    return;
  }
  // Through a const reference, operator[] does not insert a missing member.
  const Json::Value& object = value;
  if (!object.isMember("cmd") || object["cmd"].isNull()) {
    OVIX_CONN_LOG(kLogError, "Failed to get cmd value");
    return;
  }
  // Any message with a cmd counts as a sign of life, not heartbeats alone, and restarts the
  // keep-alive count.
  missed_ = 0;
  try {
    std::string cmd = object["cmd"].asString();
    if (cmd != "heartbeat")
      OVIX_CONN_LOG(kLogInfo, "Get message: %s", OvixConnMessage::logText(object).c_str());
    Dispatch(cmd, object);
  } catch (const Json::Exception& e) {
    // A member of the wrong type drops the message, not the server.
    OVIX_CONN_LOG(kLogError, "dropped message with a member of the wrong type: %s", e.what());
  }
}

// Decodes by cmd. Apart from connect, which is how a peer obtains its token, each known command is
// checked against the digest before it has an effect.
void UDPServerSession::Dispatch(const std::string& cmd, const Json::Value& value) {
  const OvixConnCallbacks& callbacks = manager_.context().callbacks();
  if (cmd == "connect") {
    OvixConnect message;
    message.decode(value);
    HandleConnect(message);
  } else if (cmd == "disconnect") {
    OvixDisconnect message;
    message.decode(value);
    if (Authenticated(message.token)) Close(0, true);
  } else if (cmd == "heartbeat") {
    OvixHeartbeat message;
    message.decode(value);
    HandleHeartbeat(message);
  } else if (cmd == "start_cast_rsp") {
    OvixStartCastRsp message;
    message.decode(value);
    if (Authenticated(message.token) && callbacks.onStartCastRsp)
      callbacks.onStartCastRsp(sessionId_, message.code);
  } else if (cmd == "end_cast_rsp") {
    OvixEndCastRsp message;
    message.decode(value);
    if (Authenticated(message.token) && callbacks.onEndCastRsp)
      callbacks.onEndCastRsp(sessionId_, message.code);
  } else if (cmd == "custom_key_event") {
    OvixCustomKeyEvent message;
    message.decode(value);
    HandleCustomKeyEvent(message);
  } else {
    OVIX_CONN_LOG(kLogWarn, "Unknow msg:%s", OvixConnMessage::logText(value).c_str());
  }
}

void UDPServerSession::HandleConnect(const OvixConnect& connect) {
  // Ignores a connect repeated after the session is up. If no token could be made, the state is
  // still kInit, so the next connect tries again.
  if (state_ != kInit) return;
  OvixConnServerContext& ctx = manager_.context();
  if (token_.empty()) {
    try {
      token_ = ovix_base::newUuid4();
    } catch (const std::exception& e) {
      // Without a secret token there is no session to offer; the dongle may ask again.
      OVIX_CONN_LOG(kLogError, "cannot create a session token: %s", e.what());
      return;
    }
  }
  hardware_ = connect.hardware;
  const OvixConnUpdatePackRecord* pack = ctx.FindUpdatePack(hardware_);
  const OvixConnReceiverInfo* info = ctx.receiverInfo();

  OvixConnRsp rsp;
  rsp.seq = connect.seq;
  rsp.seed = connect.seed;
  rsp.token = token_;
  rsp.keepaliveInterval = keepaliveInterval_;
  rsp.keepaliveProbes = keepaliveProbes_;
  if (info) {
    rsp.receiverVersion = fieldText(info->receiverVersion);
    rsp.receiverModel = fieldText(info->receiverModel);
    rsp.remoteFt = info->remoteFt;
  }
  rsp.boxName = ctx.boxName();
  if (pack) {
    rsp.tavoFirmVer = pack->tavoFirmVer;
    rsp.tavoSoftVer = pack->tavoSoftVer;
    rsp.fileUrl = pack->fileUrl;
    rsp.fileMd5 = pack->fileMd5;
    rsp.tavoModel = pack->tavoModel;
  }

  int limit = info ? info->maxSessions : 0;
  // A limit of 0 or no receiver info means no limit. With maxSessions 2, two other connected
  // sessions make 2 >= 2 and this peer is refused.
  if (limit > 0 && manager_.CountConnectedExcept(this) >= limit) {
    // A refused peer is unauthenticated: it gets no Wi-Fi credentials.
    rsp.code = kRefusedCode;
    Json::Value sent = SendMessage(rsp);
    OVIX_CONN_LOG(kLogInfo, "Send message:%s", OvixConnMessage::logText(sent).c_str());
    SetState(kOver);
    manager_.RemoveSession(shared_from_this());
    // Its next "connect" should start afresh instead of going nowhere until the idle sweep.
    DetachConnection(true);
    return;
  }

  // An id of 0 means none assigned yet; it is drawn past the limit check, so a refused peer takes
  // none here.
  if (sessionId_ == 0) sessionId_ = manager_.TakeId();
  if (sessionId_ == 0) {
    OVIX_CONN_LOG(kLogWarn, "no free session id, connection %s dropped",
                  connection_ ? connection_->key().c_str() : "");
    Drop();
    return;
  }

  senderInfo_ = std::make_unique<OvixConnSenderInfo>();
  std::memset(senderInfo_.get(), 0, sizeof(OvixConnSenderInfo));
  senderInfo_->ft = connect.ft;
  copyToField(senderInfo_->deviceId, connect.deviceid);
  copyToField(senderInfo_->model, connect.model);
  copyToField(senderInfo_->version, connect.version);
  copyToField(senderInfo_->senderIp, connect.senderip);
  senderInfo_->hardware = connect.hardware;

  rsp.code = 0;
  rsp.setPair(ctx.pairInfo());
  Json::Value sent = SendMessage(rsp);
  OVIX_CONN_LOG(kLogInfo, "Send message:%s", OvixConnMessage::logText(sent).c_str());
  // The peer got the raw token in the reply and has to send its hash from now on; the digest is
  // what Authenticated compares and what our later messages carry.
  digest_ = hashToken(token_);
  const OvixConnCallbacks& callbacks = ctx.callbacks();
  if (callbacks.onConnect) callbacks.onConnect(sessionId_, senderInfo_.get());
  SetState(kConnected);
  // The deadline concerns kInit only; once connected, the keep-alive timer and the idle sweep
  // watch the peer.
  if (connectTimer_) event_del(connectTimer_);
}

// Arms a one-shot timer; calling this again while it is pending restarts the wait. The product is
// computed as long long so that it cannot overflow int.
void UDPServerSession::ArmConnectDeadline() {
  if (!connectTimer_) {
    connectTimer_ =
        event_new(manager_.context().eventCtx().base(), -1, 0, &UDPServerSession::OnConnectDeadlineCb, this);
  }
  if (!connectTimer_) return;
  timeval deadline =
      TimerScale::toTimeval(static_cast<long long>(kConnectDeadlineSeconds) * TimerScale::secondMs());
  event_add(connectTimer_, &deadline);
}

void UDPServerSession::OnConnectDeadlineCb(int, short, void* arg) {
  try {
    auto* session = static_cast<UDPServerSession*>(arg);
    if (session->state_ != kInit) return;
    OVIX_CONN_LOG(kLogDebug, "session of %s did not connect in time",
                  session->connection_ ? session->connection_->key().c_str() : "");
    session->Drop();
  } catch (const std::exception& e) {
    OVIX_CONN_LOG(kLogError, "connect deadline check failed: %s", e.what());
  }
}

// Ends a session the host has not heard of, so no callback runs; Close is the counterpart that
// reports. The connection is released, and the peer's next datagram starts a new one.
void UDPServerSession::Drop() {
  if (state_ == kOver) return;
  auto self = shared_from_this();
  SetState(kOver);
  if (connectTimer_) event_del(connectTimer_);
  if (keepaliveTimer_) event_del(keepaliveTimer_);
  manager_.RemoveSession(self);
  DetachConnection(true);
}

// An empty digest never matches, so a message without a token cannot pass before the connect.
bool UDPServerSession::Authenticated(const std::string& token) const {
  return state_ == kConnected && !digest_.empty() && token == digest_;
}

void UDPServerSession::HandleHeartbeat(const OvixHeartbeat& heartbeat) {
  if (!Authenticated(heartbeat.token)) return;
  // Keep-alive checks start with the first accepted heartbeat, so a dongle that sends none is
  // watched by the acceptor's idle sweep alone. Later heartbeats leave the timer running;
  // HandleMessage has already reset missed_.
  if (!keepaliveTimer_) {
    keepaliveTimer_ = event_new(manager_.context().eventCtx().base(), -1, EV_PERSIST,
                                &UDPServerSession::OnKeepaliveTimerCb, this);
    timeval period =
        TimerScale::toTimeval(static_cast<long long>(keepaliveInterval_) * TimerScale::secondMs());
    if (keepaliveTimer_) event_add(keepaliveTimer_, &period);
  }
  SendMessage(OvixHeartbeatRsp(heartbeat.seq, 0, digest_));
}

void UDPServerSession::HandleCustomKeyEvent(const OvixCustomKeyEvent& keyEvent) {
  if (!Authenticated(keyEvent.token)) return;
  // Acknowledged before the callback, so the time the host takes does not delay the reply.
  SendMessage(OvixCustomKeyEventRsp(keyEvent.seq, 0, digest_));
  const OvixConnCallbacks& callbacks = manager_.context().callbacks();
  if (callbacks.onCustomKeyEvent)
    callbacks.onCustomKeyEvent(sessionId_, keyEvent.keyType, keyEvent.eventType);
}

void UDPServerSession::SendStartCast(const OvixConnCastTarget& target) {
  if (state_ != kConnected) return;
  // One counter numbers the casts and name changes sent to this peer; a call outside kConnected
  // uses no number.
  ++sendSeq_;
  SendMessage(OvixStartCast(sendSeq_, target.receiverPort, fieldText(target.receiverIp), digest_));
}

void UDPServerSession::SendEndCast(const OvixConnCastTarget& target) {
  if (state_ != kConnected) return;
  ++sendSeq_;
  SendMessage(OvixEndCast(sendSeq_, target.receiverPort, fieldText(target.receiverIp), digest_));
}

void UDPServerSession::SendNewBoxName(const std::string& name) {
  if (state_ != kConnected) {
    OVIX_CONN_LOG(kLogInfo, "session:%d not in connect", sessionId_);
    return;
  }
  ++sendSeq_;
  OvixNewBoxName message(sendSeq_, name, digest_);
  Json::Value object(Json::objectValue);
  message.toJson(object);
  OVIX_CONN_LOG(kLogInfo, "Send msg:%s", OvixConnMessage::logText(object).c_str());
  SendMessage(message);
}

// Sends the message as JSON text and returns the object, so callers can log what went out. Without
// a connection nothing is sent, and the object is still returned.
Json::Value UDPServerSession::SendMessage(const OvixConnMessage& message) {
  Json::Value object(Json::objectValue);
  message.toJson(object);
  if (connection_) {
    std::string text = OvixConnMessage::write(object);
    // The terminator is part of the datagram: 40 bytes of JSON go out as 41.
    text.push_back('\0');
    connection_->Send(text.data(), static_cast<int>(text.size()));
  }
  return object;
}

void UDPServerSession::SetState(State state) {
  if (state == state_) return;
  OVIX_CONN_LOG(kLogInfo, "Set state from %s to %s sessionid:%d", stateName(state_), stateName(state),
                sessionId_);
  state_ = state;
}

// Ends the session and reports it to the host. The reasons passed here are 0 for the peer's
// disconnect, -3 for missed heartbeats and -9 from the idle sweep. Once the state is kOver, a
// further call does nothing, so the host is not told twice.
void UDPServerSession::Close(int reason, bool releaseConnection) {
  if (state_ == kOver) return;
  auto self = shared_from_this();
  const OvixConnCallbacks& callbacks = manager_.context().callbacks();
  // A peer that never connected has no id the host knows of.
  if (sessionId_ != 0 && callbacks.onDisconnect) callbacks.onDisconnect(sessionId_, reason);
  SetState(kOver);
  if (connectTimer_) event_del(connectTimer_);
  DetachConnection(releaseConnection);
  if (keepaliveTimer_) event_del(keepaliveTimer_);
  manager_.RemoveSession(self);
}

// Clears connection_ first, so nothing reaches it afterwards, and unsets the user before Release,
// which may destroy the connection. Pass false when the acceptor is already dropping it.
void UDPServerSession::DetachConnection(bool releaseConnection) {
  UDPConnection* connection = connection_;
  connection_ = nullptr;
  if (!connection) return;
  connection->SetUser(nullptr);
  if (releaseConnection) connection->Release();
}

void UDPServerSession::OnKeepaliveTimerCb(int, short, void* arg) {
  try {
    static_cast<UDPServerSession*>(arg)->OnKeepaliveTimer();
  } catch (const std::exception& e) {
    OVIX_CONN_LOG(kLogError, "keep-alive check failed: %s", e.what());
  }
}

// Counts a tick, and closes once more than keepaliveProbes_ ticks in a row pass without a message.
// With 3 probes, three ticks bring missed_ to 3 and return; the fourth makes it 4 and closes.
void UDPServerSession::OnKeepaliveTimer() {
  auto self = shared_from_this();
  int before = missed_++;
  // Even with 0 probes, the first tick after a message does not close.
  if (before == 0) return;
  if (missed_ <= keepaliveProbes_) return;
  const OvixConnCallbacks& callbacks = manager_.context().callbacks();
  if (callbacks.onKeepaliveTimeout) callbacks.onKeepaliveTimeout(sessionId_, missed_);
  Close(-3, true);
}

}  // namespace ovix_conn
