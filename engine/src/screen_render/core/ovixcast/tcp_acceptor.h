#pragma once
#include <ace/Event_Handler.h>
#include <ace/INET_Addr.h>

#include <cstddef>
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
  // Connections held at once in total and per source address, well below the select
  // reactor's 1,024 descriptors; at a bound the oldest connection that has not logged in
  // makes room (none: the new one is closed).
  static constexpr size_t kMaxConnections = 256;
  static constexpr size_t kMaxConnectionsPerAddress = 16;
  // A connection that has not logged in by then is closed; checked every kSweepIntervalMs.
  static constexpr unsigned kLoginDeadlineMs = 5000;
  static constexpr unsigned kSweepIntervalMs = 1000;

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
  // Connections open and not on their way out.
  size_t connectionCount() const;
  // Tests shorten the deadline and the sweep.
  void setLoginDeadline(unsigned deadlineMs, unsigned sweepIntervalMs);
  // Closes the connections past the login deadline; the sweep timer runs it.
  void closeLateConnections();

 private:
  friend class TcpConnection;
  friend class TcpConnectionCreationStrategyT<TcpConnection>;

  void adoptConnection(TcpConnection* connection);
  // At open: false when `connection` would pass a bound and no connection can make room.
  bool admit(TcpConnection* connection);
  void startSweep();
  void stopSweep();
  void warnShed(const char* what, const TcpConnection* connection);
  void forgetConnection(TcpConnection* connection) { m_connections.erase(connection); }

  IOThread* m_ioThread;
  INewConnectionHandler* m_handler;
  TcpConnectionCreationStrategyT<TcpConnection>* m_strategy = nullptr;
  TcpAceAcceptor* aceAcceptor = nullptr;
  ACE_INET_Addr m_addr;
  // Connections it created that are not deleted yet.
  std::set<TcpConnection*> m_connections;
  unsigned m_loginDeadlineMs = kLoginDeadlineMs;
  unsigned m_sweepIntervalMs = kSweepIntervalMs;
  ACE_Event_Handler* m_sweepHandler = nullptr;
  int m_sweepTimerId = -1;
  // One warning per burst: re-armed by a sweep interval without closes.
  bool m_shedWarned = false;
  bool m_shedSinceSweep = false;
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
