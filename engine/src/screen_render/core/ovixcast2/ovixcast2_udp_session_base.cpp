/*
 * Connects a session to its UDP connection: incoming datagrams become texts for
 * onOvixCast2Message, and outgoing texts are sent as single datagrams. The session registers
 * itself as the connection's user when it attaches and withdraws when it lets go, so neither side
 * calls the other afterwards.
 */
#include "core/ovixcast2/ovixcast2_udp_session_base.h"

#include <cerrno>
#include <cstring>

#include "core/ovixcast2/log_mask.h"
#include "framework/thread_check.h"

namespace cm {

OvixCast2UdpSessionBase::OvixCast2UdpSessionBase(OvixCast2CallUser* callUser, UdpConnection* connection)
    : OvixCast2SessionCore<OvixCast2UdpTransport>(callUser) {
  attachConnection(connection);
}

OvixCast2UdpSessionBase::~OvixCast2UdpSessionBase() { forgetConnection(); }

void OvixCast2UdpSessionBase::attachConnection(UdpConnection* connection) {
  // Attaching the same connection again skips this and only renews the registration; a different
  // one, or null, closes the old connection first.
  if (m_connection && m_connection != connection) forgetConnection();
  m_connection = connection;
  if (connection) {
    m_ioThread = connection->getIOThread();
    connection->setUser(this);
  }
}

void OvixCast2UdpSessionBase::forgetConnection() {
  if (!m_connection) return;
  UdpConnection* connection = m_connection;
  // Cleared before close(), so a nested call to this method returns at the check above.
  m_connection = nullptr;
  // The connection stays in the acceptor's table; it must not call into a session that is gone.
  if (connection->user() == this) connection->setUser(nullptr);
  connection->close();
}

void OvixCast2UdpSessionBase::releaseConnection() { forgetConnection(); }

void OvixCast2UdpSessionBase::closeConnection() {
  // Unlike forgetConnection, this keeps the pointer and the registration, so the session can still
  // receive the connection's callbacks.
  if (m_connection) m_connection->close();
}

int OvixCast2UdpSessionBase::onData(const char* data, unsigned len) {
  OVIX_ASSERT_ON_THREAD(m_ioThread);
  // A NUL inside the datagram ends the text there.
  onOvixCast2Message(std::string(data, strnlen(data, len)));
  return 0;
}

int OvixCast2UdpSessionBase::sendText(const std::string& text) {
  OVIX_ASSERT_ON_THREAD(m_ioThread);
  if (!m_connection) return 0;
  // The level is tested first to spare building the masked copy when it would not be logged.
  if (Logger::instance().logLevel() >= LOG_DEBUG) LOG_D("send msg udp :%s", maskSecrets(text).c_str());
  const ssize_t sent = m_connection->send(text.data(), static_cast<unsigned>(text.size()));
  if (sent > 0) return static_cast<int>(sent);
  if (sent == 0) {
    LOG_D("udp session, doSend buf len:%d n:%d.", static_cast<int>(text.size()), 0);
    return -1;
  }
  // Saved at once, since the logging below may overwrite errno.
  const int error = errno;
  if (error == EWOULDBLOCK || error == EAGAIN) {
    // Nothing queues datagrams, so the message is lost: the caller has to know.
    LOG_W("udp session, send would block, datagram of %d bytes not sent.", static_cast<int>(text.size()));
    return -1;
  }
  LOG_D("udp session, doSend buf len:%d n:%d errno:%d.", static_cast<int>(text.size()), -1, error);
  return -1;
}

int OvixCast2UdpSessionBase::onClose(int reason) {
  OVIX_ASSERT_ON_THREAD(m_ioThread);
  return closeSession(reason);
}

int OvixCast2UdpSessionBase::onError(int reason) {
  LOG_E("session onError for reason %d.", reason);
  return onClose(reason);
}

}  // namespace cm
