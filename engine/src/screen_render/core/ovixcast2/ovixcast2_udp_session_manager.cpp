/*
 * Creates a session for each new UDP connection and holds the owning reference in a list until the
 * session is removed. It also hands out session numbers from a wrapping counter.
 */
#include "core/ovixcast2/ovixcast2_udp_session_manager.h"

#include "common/logger.h"
#include "core/ovixcast/call_manager.h"
#include "core/ovixcast2/ovixcast2_udp_server_session.h"

namespace cm {

OvixCast2UdpSessionManager& OvixCast2UdpSessionManager::instance() {
  static OvixCast2UdpSessionManager manager(CallManager::instance());
  return manager;
}

OvixCast2UdpSessionManager::OvixCast2UdpSessionManager(OvixCast2CallUser* callUser) : m_callUser(callUser) {}

OvixCast2UdpSessionManager::~OvixCast2UdpSessionManager() = default;

void OvixCast2UdpSessionManager::onNewUdpConnection(UdpConnection* connection) {
  LOG_D("OvixCast2UdpSessionManager::onNewUdpConnection ");
  // The constructor has already registered the session with the connection, which holds a plain
  // pointer; the list entry is what keeps the session alive.
  addSession(std::make_shared<OvixCast2UdpServerSession>(this, m_callUser, connection));
}

int32_t OvixCast2UdpSessionManager::allocSessionId() {
  // Handing out 1000000 leaves 1000001 in the counter, so the next call starts again at 1.
  if (m_nextSessionId > kLastSessionId) m_nextSessionId = kFirstSessionId;
  return m_nextSessionId++;
}

void OvixCast2UdpSessionManager::addSession(const std::shared_ptr<OvixCast2UdpServerSession>& session) {
  m_sessions.push_back(session);
}

void OvixCast2UdpSessionManager::removeSession(const std::shared_ptr<OvixCast2UdpServerSession>& session,
                                               int32_t /*reason*/) {
  // Compares pointers, so removing a session that is not in the list changes nothing.
  m_sessions.remove(session);
}

}  // namespace cm
