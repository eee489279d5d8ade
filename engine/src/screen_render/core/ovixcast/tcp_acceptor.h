#pragma once
#include <ace/INET_Addr.h>

#include <set>

#include "core/ovixcast/tcp_acceptor_aync_delete_event.h"
#include "core/ovixcast/tcp_connection_creation_strategy.h"

namespace cm {

class INewConnectionHandler;
class IOThread;
class TcpConnection;

// Owns one listening TCP port; every accepted connection lives on the acceptor's reactor
// thread. Used on that thread, or after it has stopped.
class TcpAcceptor {
 public:
  TcpAcceptor(IOThread* ioThread, INewConnectionHandler* handler);
  // Users of connections still open hear onClose(-6); unclaimed connections are released.
  ~TcpAcceptor();
  TcpAcceptor(const TcpAcceptor&) = delete;
  TcpAcceptor& operator=(const TcpAcceptor&) = delete;

  // ip in host order, 0 for any. 0 listening, -4 already started, -1 open failed (stays
  // started until stopListen).
  int startListen(unsigned short port, unsigned int ip = 0);
  // Accepted connections are not touched.
  void stopListen();

  INewConnectionHandler* handler() const { return m_handler; }

 private:
  friend class TcpConnection;
  friend class TcpConnectionCreationStrategyT<TcpConnection>;

  void adoptConnection(TcpConnection* connection);
  void forgetConnection(TcpConnection* connection) { m_connections.erase(connection); }

  IOThread* m_ioThread;
  INewConnectionHandler* m_handler;
  TcpConnectionCreationStrategyT<TcpConnection>* m_strategy = nullptr;
  TcpAceAcceptor* aceAcceptor = nullptr;
  ACE_INET_Addr m_addr;
  // Connections it created that are not deleted yet.
  std::set<TcpConnection*> m_connections;
};

template <class SVC_HANDLER>
int TcpConnectionCreationStrategyT<SVC_HANDLER>::make_svc_handler(SVC_HANDLER*& sh) {
  if (!sh) {
    sh = new SVC_HANDLER(m_acceptor->handler(), m_ioThread);
    m_acceptor->adoptConnection(sh);
  }
  return 0;
}

}  // namespace cm
