#pragma once
#include <memory>
#include <string>

#include "core/ovixcast2/ovixcast2_messages.h"
#include "core/ovixcast2/ovixcast2_session_base.h"
#include "core/ovixcast2/ovixcast2_signalling_session.h"

namespace cm {

class OvixCast2SessionManager;
class OvixCast2ServerSession;

using OvixCast2TcpSignallingSession =
    OvixCast2SignallingSession<OvixCast2ServerSession, OvixCast2SessionBase, OvixCast2SessionManager>;

// The receiver's end of one sender's second-generation signalling over TCP (one session per
// accepted connection). Unlike its UDP twin it keeps no state and no transaction table and
// treats every well-formed message as a sign of life; a connection error closes it through a
// posted event, never inside the handler that met it. Lives on the connection's reactor thread.
class OvixCast2ServerSession : public OvixCast2TcpSignallingSession,
                               public std::enable_shared_from_this<OvixCast2ServerSession> {
 public:
  static constexpr bool kLogsMediaRefusals = false;

  OvixCast2ServerSession(OvixCast2SessionManager* manager, OvixCast2CallUser* callUser,
                         TcpConnection* connection);
  ~OvixCast2ServerSession() override;

  int onOvixCast2Message(const std::string& text) override;
  // Closes later, from the reactor thread's event queue.
  int onError(int reason) override;
  int onSessionClose(int reason) override;
  bool established() const override { return !sessionDigest().empty(); }

  // Encodes and sends; "seq" goes out as the message has it.
  int sendMsg(OvixCast2Msg& msg);

  void HandleLoginMsg(OvixCast2Login& msg);
  void HandleHangupMsg(OvixCast2Hangup& msg);
  void HandleUpdateMsg(OvixCast2Update& msg);
  void HandleHeartbeatMsg(OvixCast2Heartbeat& msg);

  void HandleTimeoutEvent();
  void NotifyConnRecoverd();
  void stopHeartbeatTimer();
  void OnSendErr(int reason);

 private:
  void dispatch(const std::string& name, const Json::Value& root, const std::string& text);
};

}  // namespace cm
