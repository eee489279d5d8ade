#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/ovixcast2/common_transaction.h"
#include "core/ovixcast2/ovixcast2_messages.h"
#include "core/ovixcast2/ovixcast2_session_timer.h"
#include "core/ovixcast2/ovixcast2_udp_session_base.h"

namespace cm {

class OvixCast2UdpSessionManager;

// The receiver's end of one sender's second-generation signalling over UDP (one session per
// sender address and port): login, setup with its checks, heartbeat supervision, updates,
// hang-up and, when the sender asks for it at login, the transaction table. Lives on the
// connection's reactor thread and is owned by its manager's list.
class OvixCast2UdpServerSession : public OvixCast2UdpSessionBase,
                                  public std::enable_shared_from_this<OvixCast2UdpServerSession> {
 public:
  enum SessionState : int32_t {
    SESSION_STATE_INIT = 0,
    SESSION_STATE_LOGINED = 1,
    SESSION_STATE_CONNECTED = 2,
    SESSION_STATE_HEARTBEAT_LOST_WARN = 3,
    SESSION_STATE_FAILED = 4,
    SESSION_STATE_ENDED = 5,
  };
  static const char* stateName(int32_t state);

  OvixCast2UdpServerSession(OvixCast2UdpSessionManager* manager, OvixCast2CallUser* callUser,
                            UdpConnection* connection);
  ~OvixCast2UdpServerSession() override;

  int onOvixCast2Message(const std::string& text) override;
  int onSessionClose(int reason) override;

  // Encodes, records in the transaction table, sends. A response sent while a request is
  // being handled takes that request's "seq". Used by the handlers and the call legs.
  int sendMsg(OvixCast2Msg& msg);

  void setState(int32_t state);
  void onCheckTimer();
  void HandleTimeoutEvent();
  void NotifyConnRecoverd();
  void stopHeartbeatTimer();
  void endCall(int32_t reason);

  void ResetTransactionDB();
  void startTransactions();
  void tickTransactions();
  int32_t recordSent(int32_t seq, const std::string& text, int32_t kind, RecvResult* current);
  std::unique_ptr<RecvResult> filterReceived(int32_t seq, const std::string& text, int32_t kind);

  void HandleLoginMsg(OvixCast2Login& msg);
  void HandleSetupMsg(OvixCast2Setup& msg, bool complete);
  void HandleHangupMsg(OvixCast2Hangup& msg);
  void HandleUpdateMsg(OvixCast2Update& msg);
  void HandleHeartbeatMsg(OvixCast2Heartbeat& msg);
  void HandleUpdateMediaMsg(OvixCast2UpdateMedia& msg);
  void HandleUpdateMediaRspMsg(OvixCast2UpdateMediaRsp& msg);

  static bool ParseOfflineCastCode(const std::string& extinfo, std::string& code);
  int OnKickout();

  int32_t sessionId() const { return _session_id; }
  int32_t state() const { return _state; }
  // The digest of the current token, which every later message must carry as "tokon".
  const std::string& sessionDigest() const { return _hashtoken; }
  const std::string& senderId() const { return _sender_id; }
  bool transactionsOn() const { return _transaction_db != nullptr; }
  int32_t missedHeartbeats() const { return _missed_heartbeats; }
  bool heartbeatWarning() const { return _heartbeat_warning; }
  bool heartbeatTimerArmed() const { return _heartbeat_timer_id != -1; }
  int32_t heartbeatInterval() const { return _heartbeat_interval; }
  int32_t heartbeatAttempts() const { return _heartbeat_attemps; }

 private:
  void dispatch(const std::string& name, const Json::Value& root, const std::string& text);
  void startHeartbeatTimer();
  // A refusal answers the request being handled, so a resent copy gets it again.
  void sendRefusal(OvixCast2Msg& rsp);
  std::string peerKey() const;
  std::string peerIp() const;

  OvixCast2UdpSessionManager* _manager;
  std::string _token;
  std::string _hashtoken;
  int32_t _session_id;
  int32_t _heartbeat_timer_id = -1;
  int32_t _heartbeat_attemps;
  int32_t _heartbeat_interval;
  std::unique_ptr<ACE_Event_Handler> _heartbeat_handler;
  int32_t _missed_heartbeats = 0;
  bool _heartbeat_warning = false;
  int32_t _state = SESSION_STATE_INIT;
  int32_t _check_timer_id = -1;
  std::unique_ptr<TransactionDB> _transaction_db;
  std::unique_ptr<RecvResult> _recv_result;
  std::unique_ptr<ACE_Event_Handler> _check_handler;
  std::string _last_msg_text;
  OvixCast2Msg* _cur_msg = nullptr;
  std::string _sender_id;
  // The sender id is the raw token when the login named none; logs then hide it.
  bool _sender_id_is_token = false;
  bool _pin_failed = false;
  // Length of one timer second, from the manager.
  int32_t _second_ms;
};

using OvixCast2CheckSessionHandler =
    OvixCast2SessionTimer<OvixCast2UdpServerSession, &OvixCast2UdpServerSession::onCheckTimer>;
using OvixCast2HandleHeartbeatEvent =
    OvixCast2SessionTimer<OvixCast2UdpServerSession, &OvixCast2UdpServerSession::HandleTimeoutEvent>;

}  // namespace cm
