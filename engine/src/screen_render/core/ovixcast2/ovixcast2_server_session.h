#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/ovixcast2/ovixcast2_messages.h"
#include "core/ovixcast2/ovixcast2_session_base.h"
#include "core/ovixcast2/ovixcast2_session_timer.h"

namespace cm {

class OvixCast2SessionManager;

// The receiver's end of one sender's second-generation signalling over TCP (one session per
// accepted connection). Unlike its UDP twin it keeps no state and no transaction table and
// treats every well-formed message as a sign of life; a connection error closes it through a
// posted event, never inside the handler that met it. Lives on the connection's reactor thread.
class OvixCast2ServerSession : public OvixCast2SessionBase,
                               public std::enable_shared_from_this<OvixCast2ServerSession> {
 public:
  OvixCast2ServerSession(OvixCast2SessionManager* manager, OvixCast2CallUser* callUser, TcpConnection* connection);
  ~OvixCast2ServerSession() override;

  int onOvixCast2Message(const std::string& text) override;
  // Closes later, from the reactor thread's event queue.
  int onError(int reason) override;
  int onSessionClose(int reason) override;

  // Encodes and sends; "seq" goes out as the message has it.
  int sendMsg(OvixCast2Msg& msg);

  void HandleLoginMsg(OvixCast2Login& msg);
  void HandleSetupMsg(OvixCast2Setup& msg, bool complete);
  void HandleHangupMsg(OvixCast2Hangup& msg);
  void HandleUpdateMsg(OvixCast2Update& msg);
  void HandleHeartbeatMsg(OvixCast2Heartbeat& msg);
  void HandleUpdateMediaMsg(OvixCast2UpdateMedia& msg);
  void HandleUpdateMediaRspMsg(OvixCast2UpdateMediaRsp& msg);

  void HandleTimeoutEvent();
  void NotifyConnRecoverd();
  void stopHeartbeatTimer();
  void OnSendErr(int reason);

  static bool ParseOfflineCastCode(const std::string& extinfo, std::string& code);

  int32_t sessionId() const { return _session_id; }
  const std::string& sessionDigest() const { return _hashtoken; }
  const std::string& senderId() const { return _sender_id; }
  int32_t missedHeartbeats() const { return _missed_heartbeats; }
  bool heartbeatWarning() const { return _heartbeat_warning; }
  bool heartbeatTimerArmed() const { return _heartbeat_timer_id != -1; }
  int32_t heartbeatInterval() const { return _heartbeat_interval; }
  int32_t heartbeatAttempts() const { return _heartbeat_attemps; }

 private:
  void dispatch(const std::string& name, const Json::Value& root, const std::string& text);
  void startHeartbeatTimer();
  std::string peerIp() const;

  OvixCast2SessionManager* m_sessionManager;
  std::string _token;
  std::string _hashtoken;
  int32_t _session_id;
  int32_t _heartbeat_attemps;
  int32_t _heartbeat_interval;
  int32_t _heartbeat_timer_id = -1;
  std::unique_ptr<ACE_Event_Handler> _heartbeat_handler;
  int32_t _missed_heartbeats = 0;
  bool _heartbeat_warning = false;
  std::string _sender_id;
  // The sender id is the raw token when the login named none; logs then hide it.
  bool _sender_id_is_token = false;
  bool _pin_failed = false;
  // Length of one timer second, from the manager.
  int32_t _second_ms;
};

using OvixCast2TCPHandleHeartbeatEvent =
    OvixCast2SessionTimer<OvixCast2ServerSession, &OvixCast2ServerSession::HandleTimeoutEvent>;

}  // namespace cm
