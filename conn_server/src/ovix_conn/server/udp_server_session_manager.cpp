/*
 * Keeps the dongle sessions in one list, in order of arrival. A new connection gets a session with
 * id 0 and a connect deadline; an id from 1 to 64 is handed out later through TakeId. The host's
 * cast requests are routed by that id, while a new box name goes to the whole list. The list holds
 * shared ownership of the sessions, and each connection is given only a raw pointer.
 */
#include "ovix_conn/server/udp_server_session_manager.h"

#include <algorithm>

#include "framework/logger.h"
#include "ovix_conn/server/ovix_conn_server_context.h"
#include "ovix_conn/server/udp_connection.h"
#include "ovix_conn/server/udp_server_session.h"

namespace ovix_conn {

void UDPServerSessionManager::onNewConnection(UDPConnection* connection) {
  size_t pending = 0;
  std::shared_ptr<UDPServerSession> oldestPending;
  for (const auto& session : sessions_) {
    if (session->state() != UDPServerSession::kInit) continue;
    ++pending;
    if (!oldestPending) oldestPending = session;  // the list is in order of arrival
  }
  // The flag clears only when an arrival finds fewer than 64 pending. In a steady flood each drop
  // makes room for one newcomer, the count stays at 64 and no second warning is logged.
  if (pending < kMaxPendingSessions) {
    pendingWarned_ = false;
  } else if (oldestPending) {
    if (!pendingWarned_) {
      pendingWarned_ = true;
      OVIX_CONN_LOG(kLogWarn, "%d peers have not connected: dropping the oldest", static_cast<int>(pending));
    }
    // Called after the loop, so a change to the list cannot upset the iteration; the local
    // shared_ptr keeps the session alive through the call.
    oldestPending->Drop();
  }
  const OvixConnReceiverInfo* info = context_.receiverInfo();
  // An interval below one second would make the keep-alive timer spin.
  int interval = std::max(1, info ? info->keepaliveInterval : 1);
  int probes = info ? info->keepaliveProbes : 0;
  auto session = std::make_shared<UDPServerSession>(*this, 0, connection, interval, probes);
  connection->SetUser(session.get());
  sessions_.push_back(session);
  session->ArmConnectDeadline();
}

int UDPServerSessionManager::TakeId() {
  // 64 tries visit each id once from any start. With nextId_ at 64, id 64 held and 1 free, the
  // first try fails, the counter wraps and 1 is returned.
  for (int tries = 0; tries < kMaxSessionId; ++tries) {
    if (nextId_ > kMaxSessionId) nextId_ = 1;
    int id = nextId_++;
    // After a wrap an id may still be held by a live session; two sessions must never share one.
    if (!Find(id)) return id;
  }
  return 0;
}

UDPServerSession* UDPServerSessionManager::Find(int sessionId) const {
  // Pending sessions carry id 0, so without this check a lookup of 0 would return one of them.
  if (sessionId == 0) return nullptr;
  for (const auto& session : sessions_) {
    if (session->sessionId() == sessionId) return session.get();
  }
  return nullptr;
}

void UDPServerSessionManager::SendStartCastReq(int sessionId, const OvixConnCastTarget& target) {
  OVIX_CONN_LOG(kLogInfo, "call UDPServerSessionManager::SendStartCastReq");
  // An id that no session holds is ignored, with no report to the caller.
  if (UDPServerSession* session = Find(sessionId)) session->SendStartCast(target);
}

void UDPServerSessionManager::SendEndCastReq(int sessionId, const OvixConnCastTarget& target) {
  if (UDPServerSession* session = Find(sessionId)) session->SendEndCast(target);
}

void UDPServerSessionManager::SendNewBoxName(const char* name) {
  std::string text = name ? name : "";
  for (const auto& session : sessions_) session->SendNewBoxName(text);
}

void UDPServerSessionManager::RemoveSession(const std::shared_ptr<UDPServerSession>& session) {
  sessions_.remove(session);
}

void UDPServerSessionManager::Clear() { sessions_.clear(); }

// Pending and finished sessions are not counted; a null asker excludes nobody.
int UDPServerSessionManager::CountConnectedExcept(const UDPServerSession* asker) const {
  int count = 0;
  for (const auto& session : sessions_) {
    if (session.get() != asker && session->state() == UDPServerSession::kConnected) ++count;
  }
  return count;
}

}  // namespace ovix_conn
