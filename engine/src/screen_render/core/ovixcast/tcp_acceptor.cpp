/*
 * Listens on one TCP port through an ACE acceptor and bounds the number and age of its
 * connections. The creation strategy registers a new connection through adoptConnection, its open
 * then asks admit for a place, and a repeating sweep closes those without a login in time. A
 * connection stays in m_connections until its destructor calls forgetConnection, so the set also
 * holds some that are already closing. Closing a connection can change the set, so no loop closes
 * while iterating over it.
 */
#include "core/ovixcast/tcp_acceptor.h"

#include <sys/socket.h>

#include <vector>

#include "common/logger.h"
#include "core/ovixcast/tcp_connection.h"
#include "framework/io_thread.h"
#include "platform/close_on_exec.h"
#include "platform/tick_count.h"

namespace cm {
namespace {

constexpr size_t kHostTextLength = 64;

// Splits into whole seconds and microseconds: 1500 ms gives 1 s and 500000 us.
ACE_Time_Value fromMs(unsigned ms) {
  return ACE_Time_Value(static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000));
}

// Runs the sweep from the reactor's timer; it holds a plain pointer and must not outlive the
// acceptor.
class LoginSweepHandler : public ACE_Event_Handler {
 public:
  explicit LoginSweepHandler(TcpAcceptor* acceptor) : acceptor_(acceptor) {}
  int handle_timeout(const ACE_Time_Value&, const void*) override {
    acceptor_->closeLateConnections();
    return 0;
  }

 private:
  TcpAcceptor* acceptor_;
};

bool sameAddress(const TcpConnection* a, const TcpConnection* b) {
  return a->m_peerAddr.get_ip_address() == b->m_peerAddr.get_ip_address();
}

}  // namespace

TcpAcceptor::TcpAcceptor(IOThread* ioThread, INewConnectionHandler* handler)
    : m_ioThread(ioThread), m_handler(handler) {
  LOG_I("TcpAcceptor %p m_epoll:%d", static_cast<void*>(this), 0);
}

TcpAcceptor::~TcpAcceptor() {
  stopListen();
  stopSweep();
  // onAcceptorGone can delete the connection, so it is taken out of the set first and no iterator
  // is kept over the call.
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
    m_strategy =
        new TcpConnectionCreationStrategyT<TcpConnection>(this, m_ioThread, m_ioThread->getReactor());
  }
  aceAcceptor = new TcpAceAcceptor(nullptr, nullptr, 1, 1);
  m_addr = requested;
  LOG_I("StartListen on address %s:%d aceAcceptor:%p %p epoll:%d\n", host, port,
        static_cast<void*>(aceAcceptor), static_cast<void*>(this), 0);
  // One accept per readiness report; SO_REUSEADDR so a restart finds the port free.
  if (aceAcceptor->open(m_addr, m_ioThread->getReactor(), m_strategy, nullptr, nullptr, nullptr, nullptr,
                        nullptr, 0, 1) == -1) {
    LOG_E("startListen on %s:%d, open failed.\n", host, port);
    // Nothing was registered, so a later startListen may try again.
    delete aceAcceptor;
    aceAcceptor = nullptr;
    return -1;
  }
  // A child process that inherited the listening socket would keep the port taken.
  platform::setCloseOnExec(static_cast<int>(aceAcceptor->get_handle()));
  // ACE listens with a backlog of 5; bursts of connects must not wait for a retransmission.
  if (::listen(static_cast<int>(aceAcceptor->get_handle()), SOMAXCONN) != 0) {
    LOG_W("startListen on %s:%d keeps the small listen backlog", host, port);
  }
  // stopListen leaves the sweep running for connections already accepted, so after a restart this
  // finds it armed and does nothing.
  startSweep();
  LOG_I("StartListen on address %s:%d aceAcceptor:%p %p done\n", host, port, static_cast<void*>(aceAcceptor),
        static_cast<void*>(this));
  return 0;
}

void TcpAcceptor::stopListen() {
  if (!aceAcceptor) return;
  LOG_I("not epoll stopListen aceAcceptor:%p %p close \n", static_cast<void*>(aceAcceptor),
        static_cast<void*>(this));
  aceAcceptor->close();
  LOG_I("not epoll stopListen aceAcceptor:%p %p done \n", static_cast<void*>(aceAcceptor),
        static_cast<void*>(this));
  // The listener has left the reactor, but freeing it is posted, as this may run inside one of its
  // own upcalls. With aceAcceptor cleared, a second stopListen does nothing and startListen can
  // open a new one.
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

size_t TcpAcceptor::connectionCount() const {
  size_t live = 0;
  for (const TcpConnection* c : m_connections) live += c->live();
  return live;
}

// An interval of 0 means the default. A running sweep is restarted because its timer keeps the old
// interval, while the deadline is read afresh by the next sweep.
void TcpAcceptor::setLoginDeadline(unsigned deadlineMs, unsigned sweepIntervalMs) {
  m_loginDeadlineMs = deadlineMs;
  m_sweepIntervalMs = sweepIntervalMs ? sweepIntervalMs : kSweepIntervalMs;
  if (m_sweepTimerId != -1) {
    stopSweep();
    startSweep();
  }
}

void TcpAcceptor::startSweep() {
  if (m_sweepTimerId != -1 || !m_ioThread) return;
  if (!m_sweepHandler) m_sweepHandler = new LoginSweepHandler(this);
  m_sweepTimerId = m_ioThread->scheduleTimer(m_sweepHandler, nullptr, fromMs(m_sweepIntervalMs), true);
  if (m_sweepTimerId < 0) {
    m_sweepTimerId = -1;
    LOG_E("tcp login sweep timer not scheduled");
  }
}

// Cancel first, delete second: a timer still armed would call a freed handler.
void TcpAcceptor::stopSweep() {
  if (m_sweepTimerId != -1 && m_ioThread) m_ioThread->cancelTimer(m_sweepTimerId);
  m_sweepTimerId = -1;
  delete m_sweepHandler;
  m_sweepHandler = nullptr;
}

void TcpAcceptor::warnShed(const char* what, const TcpConnection* connection) {
  m_shedSinceSweep = true;
  if (m_shedWarned) return;
  m_shedWarned = true;
  LOG_W("tcp connections: %s, closing %s (%d open, at most %d, %d per address)", what,
        connection->m_peerName.c_str(), static_cast<int>(m_connections.size()),
        static_cast<int>(kMaxConnections), static_cast<int>(kMaxConnectionsPerAddress));
}

// With a sweep every 1000 ms, a close at 500 warns, the sweep at 1000 clears m_shedSinceSweep but
// stays muted, and the sweep at 2000, if nothing closed meanwhile, allows the next warning.
void TcpAcceptor::closeLateConnections() {
  if (!m_shedSinceSweep) m_shedWarned = false;
  m_shedSinceSweep = false;
  const uint64_t now = platform::tickCountMs();
  std::vector<TcpConnection*> late;
  for (TcpConnection* c : m_connections) {
    // Opened at 10000 with a 5000 ms deadline, a connection stays at 14999 and is late at 15000.
    if (c->live() && !c->established() && now - c->openedAtMs() >= m_loginDeadlineMs) late.push_back(c);
  }
  for (TcpConnection* c : late) {
    // Closing one connection may have deleted another, so the pointer is looked up before it is
    // used.
    if (m_connections.count(c) == 0) continue;
    warnShed("no login in time", c);
    c->shed();
  }
}

bool TcpAcceptor::admit(TcpConnection* connection) {
  size_t total = 0;
  size_t fromAddress = 0;
  TcpConnection* oldest = nullptr;
  TcpConnection* oldestFromAddress = nullptr;
  for (TcpConnection* c : m_connections) {
    // The newcomer was adopted before its open, so it is in the set and must not count itself:
    // with 15 others from its address it is let in as the 16th, with 16 one has to go.
    if (c == connection || !c->live()) continue;
    ++total;
    const bool same = sameAddress(c, connection);
    if (same) ++fromAddress;
    if (c->established()) continue;
    if (!oldest || c->openedAtMs() < oldest->openedAtMs()) oldest = c;
    if (same && (!oldestFromAddress || c->openedAtMs() < oldestFromAddress->openedAtMs()))
      oldestFromAddress = c;
  }
  TcpConnection* victim = nullptr;
  const char* what = nullptr;
  // The address bound comes first and sheds from that same address, so a host at its limit does
  // not push out other hosts' connections.
  if (fromAddress >= kMaxConnectionsPerAddress) {
    victim = oldestFromAddress;
    what = "too many from one address";
  } else if (total >= kMaxConnections) {
    victim = oldest;
    what = "too many";
  } else {
    return true;
  }
  // The candidates have all logged in and are kept; on false the newcomer's open returns -1 and it
  // is closed instead.
  if (!victim) {
    warnShed(what, connection);
    return false;
  }
  warnShed(what, victim);
  victim->shed();
  return true;
}

void TcpAcceptor::adoptConnection(TcpConnection* connection) {
  connection->m_acceptor = this;
  m_connections.insert(connection);
}

}  // namespace cm
