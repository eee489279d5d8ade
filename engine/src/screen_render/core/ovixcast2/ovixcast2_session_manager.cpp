/*
 * Wraps each new TCP connection in a shared session and keeps it in a list, which is one of its
 * owners until removeSession takes it out.
 */
#include "core/ovixcast2/ovixcast2_session_manager.h"

#include "core/ovixcast/call_manager.h"
#include "core/ovixcast2/ovixcast2_server_session.h"

namespace cm {

OvixCast2SessionManager& OvixCast2SessionManager::instance() {
  // Built on the first call; the language makes threads that arrive together wait for that one
  // construction.
  static OvixCast2SessionManager manager(CallManager::instance());
  return manager;
}

OvixCast2SessionManager::OvixCast2SessionManager(OvixCast2CallUser* callUser) : m_callUser(callUser) {}

OvixCast2SessionManager::~OvixCast2SessionManager() = default;

void OvixCast2SessionManager::onNewConnection(TcpConnection* connection) {
  addSession(std::make_shared<OvixCast2ServerSession>(this, m_callUser, connection));
}

int32_t OvixCast2SessionManager::allocSessionId() {
  // Tested before the number is handed out: once 2000000 is given, the counter stands at 2000001
  // and the next call starts again at 1000001.
  if (m_nextSessionId > kLastSessionId) m_nextSessionId = kFirstSessionId;
  return m_nextSessionId++;
}

void OvixCast2SessionManager::addSession(const std::shared_ptr<OvixCast2ServerSession>& session) {
  m_sessions.push_back(session);
}

void OvixCast2SessionManager::removeSession(const std::shared_ptr<OvixCast2ServerSession>& session,
                                            int32_t /*reason*/) {
  m_sessions.remove(session);
}

}  // namespace cm
