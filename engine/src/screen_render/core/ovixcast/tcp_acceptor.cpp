#include "core/ovixcast/tcp_acceptor.h"

#include "common/logger.h"
#include "platform/close_on_exec.h"
#include "core/ovixcast/tcp_connection.h"
#include "framework/io_thread.h"

namespace cm {
namespace {

constexpr size_t kHostTextLength = 64;

}  // namespace

TcpAcceptor::TcpAcceptor(IOThread* ioThread, INewConnectionHandler* handler)
    : m_ioThread(ioThread), m_handler(handler) {
  LOG_I("TcpAcceptor %p m_epoll:%d", static_cast<void*>(this), 0);
}

TcpAcceptor::~TcpAcceptor() {
  stopListen();
  while (!m_connections.empty()) {
    TcpConnection* connection = *m_connections.begin();
    m_connections.erase(m_connections.begin());
    connection->onAcceptorGone();
  }
  delete m_strategy;
  LOG_I("~TcpAcceptor %p", static_cast<void*>(this));
}

int TcpAcceptor::startListen(unsigned short port, unsigned int ip) {
  ACE_INET_Addr requested(port, static_cast<ACE_UINT32>(ip));
  char host[kHostTextLength] = {0};
  requested.get_host_addr(host, sizeof(host));
  if (aceAcceptor) {
    LOG_W("startListen on %s:%d already started.\n", host, port);
    return -4;
  }
  if (!m_ioThread || !m_ioThread->getReactor()) {
    LOG_E("startListen on %s:%d, open failed.\n", host, port);
    return -1;
  }
  // Kept across stop and restart: a stopped ACE acceptor no longer refers to it.
  if (!m_strategy) {
    m_strategy = new TcpConnectionCreationStrategyT<TcpConnection>(this, m_ioThread, m_ioThread->getReactor());
  }
  aceAcceptor = new TcpAceAcceptor(nullptr, nullptr, 1, 1);
  m_addr = requested;
  LOG_I("StartListen on address %s:%d aceAcceptor:%p %p epoll:%d\n", host, port, static_cast<void*>(aceAcceptor),
        static_cast<void*>(this), 0);
  // One accept per readiness report; SO_REUSEADDR so a restart finds the port free.
  if (aceAcceptor->open(m_addr, m_ioThread->getReactor(), m_strategy, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                        1) == -1) {
    LOG_E("startListen on %s:%d, open failed.\n", host, port);
    // Nothing was registered, so a later startListen may try again.
    delete aceAcceptor;
    aceAcceptor = nullptr;
    return -1;
  }
  platform::setCloseOnExec(static_cast<int>(aceAcceptor->get_handle()));
  LOG_I("StartListen on address %s:%d aceAcceptor:%p %p done\n", host, port, static_cast<void*>(aceAcceptor),
        static_cast<void*>(this));
  return 0;
}

void TcpAcceptor::stopListen() {
  if (!aceAcceptor) return;
  LOG_I("not epoll stopListen aceAcceptor:%p %p close \n", static_cast<void*>(aceAcceptor), static_cast<void*>(this));
  aceAcceptor->close();
  LOG_I("not epoll stopListen aceAcceptor:%p %p done \n", static_cast<void*>(aceAcceptor), static_cast<void*>(this));
  auto* deletion = new TcpAcceptorAyncDeleteEvent(aceAcceptor);
  aceAcceptor = nullptr;
  if (!m_ioThread || m_ioThread->postEvent(deletion) != 0) {
    // No thread runs posted work any more; the closed acceptor is out of the reactor already.
    deletion->execute();
    deletion->release();
  }
  char host[kHostTextLength] = {0};
  m_addr.get_host_addr(host, sizeof(host));
  LOG_I("Stop Listen on address %s:%d ", host, m_addr.get_port_number());
}

void TcpAcceptor::adoptConnection(TcpConnection* connection) {
  connection->m_acceptor = this;
  m_connections.insert(connection);
}

}  // namespace cm
