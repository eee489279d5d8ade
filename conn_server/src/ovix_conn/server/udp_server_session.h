#pragma once
// One dongle's session: token handshake, keep-alive, cast requests and key events.
#include <json/json.h>

#include <memory>
#include <string>

#include "ovix_conn/server/udp_conn_interfaces.h"
#include "ovix_conn_server.h"

struct event;

namespace ovix_conn {

class OvixConnect;
class OvixConnMessage;
class OvixCustomKeyEvent;
class OvixHeartbeat;
class UDPConnection;
class UDPServerSessionManager;

class UDPServerSession : public UDPConnUserInterface, public std::enable_shared_from_this<UDPServerSession> {
 public:
  enum State { kInit = 0, kConnected = 1, kOver = 2 };

  UDPServerSession(UDPServerSessionManager& manager, int sessionId, UDPConnection* connection,
                   int keepaliveInterval, int keepaliveProbes);
  ~UDPServerSession() override;

  void onData(const char* data, int len) override;
  void onClose(int reason) override;
  void HandleMessage(const std::string& text);

  // Only a connected session sends these.
  void SendStartCast(const OvixConnCastTarget& target);
  void SendEndCast(const OvixConnCastTarget& target);
  void SendNewBoxName(const std::string& name);

  int sessionId() const { return sessionId_; }
  // A peer that has not connected by then is dropped.
  static constexpr int kConnectDeadlineSeconds = 5;
  void ArmConnectDeadline();
  // Ends a session that never connected: no callback, its connection goes.
  void Drop();
  State state() const { return state_; }

 private:
  void Dispatch(const std::string& cmd, const Json::Value& value);
  void HandleConnect(const OvixConnect& connect);
  void HandleHeartbeat(const OvixHeartbeat& heartbeat);
  void HandleCustomKeyEvent(const OvixCustomKeyEvent& keyEvent);
  // Requests after the connect carry the digest; anything else is ignored without a word.
  bool Authenticated(const std::string& token) const;
  // Encodes, sends the text and a NUL as one datagram, and returns the object for the log.
  Json::Value SendMessage(const OvixConnMessage& message);
  void SetState(State state);
  // releaseConnection: false when the transport is dropping the connection itself.
  void Close(int reason, bool releaseConnection);
  void DetachConnection(bool releaseConnection);
  static void OnKeepaliveTimerCb(int fd, short what, void* arg);
  static void OnConnectDeadlineCb(int fd, short what, void* arg);
  void OnKeepaliveTimer();

  UDPServerSessionManager& manager_;
  std::string token_;
  std::string digest_;
  int sessionId_;
  event* keepaliveTimer_ = nullptr;
  event* connectTimer_ = nullptr;
  UDPConnection* connection_;
  int keepaliveInterval_;
  int keepaliveProbes_;
  int sendSeq_ = 0;
  int missed_ = 0;
  std::unique_ptr<OvixConnSenderInfo> senderInfo_;
  State state_ = kInit;
  int hardware_ = 0;
};

}  // namespace ovix_conn
