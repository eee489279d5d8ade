#pragma once
// Creates, numbers and finds the dongle sessions; lives as long as the server context.
#include <cstddef>
#include <list>
#include <memory>
#include <string>

#include "ovix_conn/server/udp_conn_interfaces.h"
#include "ovix_conn_server.h"

namespace ovix_conn {

class OvixConnServerContext;
class UDPServerSession;

class UDPServerSessionManager : public NewUDPConnHandlerInterface {
 public:
  static constexpr int kMaxSessionId = 64;
  // Peers that have not connected yet; past this the oldest of them goes.
  static constexpr size_t kMaxPendingSessions = 64;

  explicit UDPServerSessionManager(OvixConnServerContext& context) : context_(context) {}

  void onNewConnection(UDPConnection* connection) override;
  void SendStartCastReq(int sessionId, const OvixConnCastTarget& target);
  void SendEndCastReq(int sessionId, const OvixConnCastTarget& target);
  void SendNewBoxName(const char* name);
  void RemoveSession(const std::shared_ptr<UDPServerSession>& session);
  // Drops every session without callbacks; only while the loop thread is not running.
  void Clear();

  int CountConnectedExcept(const UDPServerSession* asker) const;
  OvixConnServerContext& context() { return context_; }
  size_t sessionCount() const { return sessions_.size(); }

  // The next id from 1 to 64 that no live session holds; 0 when all are taken. Taken at an
  // accepted "connect" only, so peers that never connect hold none.
  int TakeId();

 private:
  UDPServerSession* Find(int sessionId) const;

  OvixConnServerContext& context_;
  std::list<std::shared_ptr<UDPServerSession>> sessions_;
  int nextId_ = 1;
  // One warning per burst of dropped pending peers.
  bool pendingWarned_ = false;
};

}  // namespace ovix_conn
