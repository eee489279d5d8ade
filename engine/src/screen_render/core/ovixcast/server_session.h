#pragma once
#include <memory>

#include "core/ovixcast/call_id.h"
#include "core/ovixcast/pdu_bodies.h"
#include "core/ovixcast/session_base.h"
#include "core/ovixcast/session_timeouts.h"

namespace cm {

class HandleHeartbeatEvent;
class SessionManager;

// The protocol half of one first-generation connection: login against the PIN,
// logout, call-in, connect, modify and hang-up, key-frame requests and heartbeats.
class ServerSession : public SessionBase {
 public:
  ServerSession(SessionManager* manager, ICallUser* callUser, TcpConnection* connection);
  ~ServerSession() override;

  int onPdu(const char* pdu, unsigned len) override;
  int onSessionClose(int reason) override;

  // A session-level answer to a call-in (its refusals); always in wire order.
  int sendSetupCallResp(const SetupCallResp* resp);
  // The heartbeat watch fired for callId.
  void onHeartbeatTimeout(const CallID& callId);

  std::shared_ptr<ServerSession> self() { return std::static_pointer_cast<ServerSession>(hold()); }
  bool heartbeatArmed() const { return heartbeatTimerId != -1; }

 private:
  int handleLogin(const char* pdu, unsigned len);
  int handleLogout(const char* pdu, unsigned len);
  int handleCallIn(const char* pdu, unsigned len);
  int handleConnectCall(const char* pdu, unsigned len);
  int handleModifyCall(const char* pdu, unsigned len);
  int handleHangupCall(const char* pdu, unsigned len);
  int handleIFrameRqst(const char* pdu, unsigned len);
  int handleHeartbeat(const char* pdu, unsigned len);
  int refuseCallIn(const CallID& callId);
  void cancelHeartbeat();

  SessionManager* manager;
  HandleHeartbeatEvent* heartbeatEvent = nullptr;
  int heartbeatTimerId = -1;
  ACE_Time_Value heartbeatTimeout_;
};

}  // namespace cm
