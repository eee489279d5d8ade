/*
 * Represents one peer on the acceptor's shared socket. Incoming datagrams and idle timeouts are
 * passed to the attached user, if there is one, while sends go straight out through a copy of the
 * acceptor's socket handle.
 */
#include "core/ovixcast/udp_connection.h"

#include "common/logger.h"
#include "core/ovixcast/close_reason.h"
#include "core/ovixcast/i_udp_connection_user.h"
#include "framework/io_thread.h"

namespace cm {

UdpConnection::UdpConnection(INewUdpConnectionHandler* handler, IOThread* ioThread)
    : m_handler(handler), m_ioThread(ioThread) {
  reactor(ioThread ? ioThread->getReactor() : nullptr);
}

UdpConnection::UdpConnection(ACE_Thread_Manager* threadManager)
    : ACE_Svc_Handler<ACE_SOCK_Dgram, ACE_MT_SYNCH>(threadManager) {}

UdpConnection::~UdpConnection() {
  LOG_D("Udpconnection %s instance destoryed", m_key.c_str());
  // Never registered and owning no socket: ACE's teardown has nothing to undo in the reactor.
  reactor(nullptr);
}

int UdpConnection::onDatagram(const char* data, unsigned len) {
  // Any delivered datagram restarts the count of silent sweeps.
  m_idleCount = 0;
  if (m_user) m_user->onData(data, len);
  return 0;
}

int UdpConnection::onIdleTimeout() {
  if (m_user) m_user->onClose(kCloseUdpIdle);
  return 0;
}

// With a limit of 12, eleven silent sweeps return true and the twelfth returns false. At 5000 ms
// spacing that is 55 to 60 seconds after the last datagram.
bool UdpConnection::tickIdle() { return ++m_idleCount < kIdleSweepLimit; }

ssize_t UdpConnection::send(const char* data, unsigned len) { return m_sock.send(data, len, m_peerAddr, 0); }

int UdpConnection::scheduleWrite() {
  if (!reactor()) return -2;
  return 0;
}

int UdpConnection::cancelWrite() {
  if (!reactor()) return -2;
  return 0;
}

void UdpConnection::close() { LOG_D("Udpconnection %s instance close", m_key.c_str()); }

}  // namespace cm
