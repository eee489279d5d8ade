#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/ovixcast2/common_transaction.h"
#include "core/ovixcast2/ovixcast2_messages.h"
#include "core/ovixcast2/ovixcast2_session_timer.h"
#include "core/ovixcast2/ovixcast2_signalling_session.h"
#include "core/ovixcast2/ovixcast2_udp_session_base.h"

namespace cm {

class OvixCast2UdpSessionManager;
class OvixCast2UdpServerSession;

using OvixCast2UdpSignallingSession =
    OvixCast2SignallingSession<OvixCast2UdpServerSession, OvixCast2UdpSessionBase,
                               OvixCast2UdpSessionManager>;

// The receiver's end of one sender's second-generation signalling over UDP (one session per
// sender address and port): login, setup with its checks, heartbeat supervision, updates,
// hang-up and, when the sender asks for it at login, the transaction table. Lives on the
// connection's reactor thread and is owned by its manager's list.
class OvixCast2UdpServerSession : public OvixCast2UdpSignallingSession,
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
  static constexpr bool kLogsMediaRefusals = true;

  OvixCast2UdpServerSession(OvixCast2UdpSessionManager* manager, OvixCast2CallUser* callUser,
                            UdpConnection* connection);
  ~OvixCast2UdpServerSession() override;

  int onOvixCast2Message(const std::string& text) override;
  int onSessionClose(int reason) override;
  // Logged in at least once: a failed or ended session has also been past its login.
  bool established() const override { return _state != SESSION_STATE_INIT; }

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
  void HandleHangupMsg(OvixCast2Hangup& msg);
  void HandleUpdateMsg(OvixCast2Update& msg);
  void HandleHeartbeatMsg(OvixCast2Heartbeat& msg);

  int OnKickout();

  int32_t state() const { return _state; }
  bool transactionsOn() const { return _transaction_db != nullptr; }
  const TransactionDB* transactions() const { return _transaction_db.get(); }

 private:
  friend OvixCast2UdpSignallingSession;

  void dispatch(const std::string& name, const Json::Value& root, const std::string& text);
  // A refusal answers the request being handled, so a resent copy gets it again.
  void sendRefusal(OvixCast2Msg& rsp);
  void onSetupRefused(int32_t refusal);
  // An earlier call of this session gives way to the accepted one.
  void onCallAccepting();
  void onSetupAnswered(int32_t result);
  template <class Msg>
  void noteRequest(const std::string& text);
  template <class Msg>
  void holdRequest(Msg& msg);
  std::string peerKey() const;

  int32_t _state = SESSION_STATE_INIT;
  int32_t _check_timer_id = -1;
  std::unique_ptr<TransactionDB> _transaction_db;
  std::unique_ptr<RecvResult> _recv_result;
  std::unique_ptr<ACE_Event_Handler> _check_handler;
  std::string _last_msg_text;
  OvixCast2Msg* _cur_msg = nullptr;
};

using OvixCast2CheckSessionHandler =
    OvixCast2SessionTimer<OvixCast2UdpServerSession, &OvixCast2UdpServerSession::onCheckTimer>;

}  // namespace cm
