#include "core/ovixcast/new_connection_event.h"

#include "core/ovixcast/i_new_connection_handler.h"
#include "core/ovixcast/tcp_connection.h"

namespace cm {

NewConnectionEvent::NewConnectionEvent(INewConnectionHandler* handler, TcpConnection* connection)
    : m_handler(handler), m_connection(connection) {}

NewConnectionEvent::~NewConnectionEvent() {
  // Dropped unexecuted (its thread stopped): the connection must not point at it any more.
  if (m_connection) m_connection->m_pendingNotice = nullptr;
}

int NewConnectionEvent::execute() {
  TcpConnection* connection = m_connection;
  if (!connection) return 0;
  m_connection = nullptr;
  connection->m_pendingNotice = nullptr;
  if (m_handler) {
    m_handler->onNewConnection(connection);
  } else {
    // Nobody can take it over; keep it from lingering open.
    connection->releaseUnclaimed();
  }
  return 0;
}

}  // namespace cm
