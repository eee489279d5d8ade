#include "core/ovixcast/session_manager.h"

#include <algorithm>

#include "common/logger.h"
#include "core/ovixcast/call_manager.h"
#include "core/ovixcast/close_reason.h"
#include "core/ovixcast/server_session.h"

namespace cm {

SessionManager* SessionManager::instance(IOThread* thread) {
  // Never destroyed: its acceptor is never opened, so it holds nothing that must be released.
  static SessionManager* manager = new SessionManager(thread, CallManager::instance());
  return manager;
}

SessionManager::SessionManager(IOThread* thread, ICallUser* user, const SessionTimeouts& timeouts)
    : ioThread(thread), acceptor(thread, this), callUser(user), timeouts_(timeouts) {
  LOG_I("SessionManager::SessionManager");
}

SessionManager::~SessionManager() {
  acceptor.stopListen();
  // Sessions still listed close with their connections; those a call leg keeps go with it.
  std::list<std::shared_ptr<ServerSession>> left;
  left.swap(sessions);
  for (const auto& session : left) session->onClose(kCloseConnectionEnded);
}

int SessionManager::startListen(unsigned short port, unsigned int ip) {
  return acceptor.startListen(port, ip);
}

void SessionManager::onNewConnection(TcpConnection* connection) {
  sessions.push_back(std::make_shared<ServerSession>(this, callUser, connection));
}

uint32_t SessionManager::allocUid() {
  if (uidCounter < 100) uidCounter = 100;
  return uidCounter++;
}

void SessionManager::removeSession(const std::shared_ptr<ServerSession>& session, int) {
  auto it = std::find(sessions.begin(), sessions.end(), session);
  if (it != sessions.end()) sessions.erase(it);
}

}  // namespace cm
