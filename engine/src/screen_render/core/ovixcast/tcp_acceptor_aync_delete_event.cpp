#include "core/ovixcast/tcp_acceptor_aync_delete_event.h"

#include "common/logger.h"

namespace cm {

TcpAcceptorAyncDeleteEvent::~TcpAcceptorAyncDeleteEvent() {
  // Dropped without running (its thread stopped first): still free the acceptor.
  delete m_acceptor;
}

int TcpAcceptorAyncDeleteEvent::execute() {
  LOG_I("asyn delete aceAcceptor:%p", static_cast<void*>(m_acceptor));
  delete m_acceptor;
  m_acceptor = nullptr;
  LOG_I("asyn delete aceAcceptor done");
  return 0;
}

}  // namespace cm
