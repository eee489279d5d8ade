/*
 * Receives every peer's datagrams on one UDP socket and sorts them by sender address into the
 * connections of udpConnSession. handle_input finds or creates the sender's entry, lets the
 * handler attach a user to a new one, then delivers the bytes. Entries leave the table when a
 * newcomer needs room, when the idle sweep finds them silent, or when the acceptor is destroyed.
 * User callbacks may change the table, so the code looks entries up again and holds a shared_ptr
 * across the calls.
 */
#include "core/ovixcast/udp_acceptornew.h"

#include <sys/socket.h>

#include <algorithm>
#include <vector>

#include "common/logger.h"
#include "core/ovixcast/close_reason.h"
#include "core/ovixcast/i_new_udp_connection_handler.h"
#include "core/ovixcast/i_udp_connection_user.h"
#include "core/ovixcast/udp_conn_check_handler.h"
#include "core/ovixcast/udp_connection.h"
#include "framework/io_thread.h"
#include "platform/close_on_exec.h"

namespace cm {
namespace {

// 262144 bytes, requested from the system for the socket's receive queue.
constexpr int kSocketReceiveBuffer = 0x40000;
// One byte of the thread buffer is kept for the NUL written after each datagram.
constexpr size_t kLargestDatagram = IOThread::kReceiveBufferSize - 1;

// Splits milliseconds into seconds and microseconds: 1500 gives 1 s and 500000 us.
ACE_Time_Value fromMs(unsigned ms) {
  return ACE_Time_Value(static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000));
}

}  // namespace

// An interval of 0 selects the default sweep spacing.
UdpAcceptornew::UdpAcceptornew(IOThread* ioThread, INewUdpConnectionHandler* handler,
                               unsigned sweepIntervalMs)
    : ACE_Event_Handler(nullptr, 0),
      m_ioThread(ioThread),
      m_handler(handler),
      m_sweepIntervalMs(sweepIntervalMs ? sweepIntervalMs : kIdleSweepIntervalMs),
      m_maxDatagram(kLargestDatagram) {
  reactor(ioThread ? ioThread->getReactor() : nullptr);
}

// Users are told first, while the socket that their connections share is still open.
UdpAcceptornew::~UdpAcceptornew() {
  LOG_D("~UdpAcceptornew");
  releaseConnections();
  close();
}

int UdpAcceptornew::startListen(unsigned short port, unsigned int ip) {
  m_port = port;
  m_addr.set(port, static_cast<ACE_UINT32>(ip));
  return open(m_addr);
}

int UdpAcceptornew::open(const ACE_INET_Addr& local) {
  // A second open is refused without touching the running socket.
  if (m_opened) {
    LOG_E("the connection obj already open!");
    return -1;
  }
  m_opened = true;
  if (m_dgram.open(local, PF_INET, 0, 0) == -1) {
    LOG_E("Fail to create socket");
    // Nothing is held, so a later startListen may try again.
    m_opened = false;
    return -1;
  }
  platform::setCloseOnExec(static_cast<int>(m_dgram.get_handle()));
  int receiveBuffer = kSocketReceiveBuffer;
  m_dgram.set_option(SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
  if (m_dgram.enable(ACE_NONBLOCK) != 0) {
    LOG_W("ioctlsocket FIONBIO failed ret:%d,fd:%d", -1, static_cast<int>(m_dgram.get_handle()));
  }
  // Without a registration no datagram would arrive, so the socket is given up and m_opened reset,
  // which lets a later call start afresh.
  if (!reactor() ||
      reactor()->register_handler(this, ACE_Event_Handler::READ_MASK | ACE_Event_Handler::EXCEPT_MASK) != 0) {
    LOG_E("new  udp connection, register handle failed.");
    m_dgram.close();
    m_opened = false;
    return -1;
  }
  LOG_I("new udp connection, register handle ok");
  // A missing timer does not fail the open: datagrams still flow, and silent peers then go only
  // when makeRoomForPeer needs their place.
  if (m_timerId == -1) {
    if (!m_checkHandler) m_checkHandler = new UdpConnCheckHandler(this);
    m_timerId = m_ioThread->scheduleTimer(m_checkHandler, nullptr, fromMs(m_sweepIntervalMs), true);
    if (m_timerId < 0) {
      m_timerId = -1;
      LOG_E("udp idle sweep timer not scheduled");
    }
  }
  return 0;
}

void UdpAcceptornew::close() {
  LOG_I("close connection %p", static_cast<void*>(this));
  // Must precede m_dgram.close(), because the reactor finds this handler through get_handle().
  // DONT_CALL suppresses the handle_close callback.
  if (reactor() && m_dgram.get_handle() != ACE_INVALID_HANDLE) {
    reactor()->remove_handler(this, ACE_Event_Handler::ALL_EVENTS_MASK | ACE_Event_Handler::DONT_CALL);
  }
  m_dgram.close();
  m_opened = false;
  // The timer refers to m_checkHandler, so it is cancelled before the handler is deleted.
  if (m_timerId != -1) {
    m_ioThread->cancelTimer(m_timerId);
    m_timerId = -1;
  }
  delete m_checkHandler;
  m_checkHandler = nullptr;
}

void UdpAcceptornew::setMaxDatagramSize(unsigned bytes) {
  // Clamps to 1..kLargestDatagram, so the NUL that handle_input appends stays inside the thread
  // buffer.
  m_maxDatagram = std::min<size_t>(std::max<size_t>(bytes, 1), kLargestDatagram);
}

int UdpAcceptornew::handle_input(ACE_HANDLE) {
  char* buffer = m_ioThread->receiveBuffer();
  // MSG_TRUNC makes the result the datagram's full length, so a cut datagram is seen.
  const ssize_t n = m_dgram.recv(buffer, m_maxDatagram, m_peerAddr, MSG_TRUNC);
  // Errors and empty datagrams end here, so an empty one neither creates a peer nor resets its
  // idle count.
  if (n <= 0) return 0;
  if (m_peerAddr.addr_to_string(m_peerKey, sizeof(m_peerKey), 1) != 0) m_peerKey[0] = '\0';
  // With a limit of 1000, a datagram of 1400 bytes returns 1400 although only 1000 were stored.
  if (static_cast<size_t>(n) > m_maxDatagram) {
    LOG_W("udp datagram of %d bytes from %s is larger than %d, dropped", static_cast<int>(n), m_peerKey,
          static_cast<int>(m_maxDatagram));
    return 0;
  }
  const std::string key(m_peerKey);

  auto it = udpConnSession.find(key);
  if (it == udpConnSession.end()) {
    // Runs before the insertion: a new connection's lastActivity is still 0 and would make it the
    // idlest.
    makeRoomForPeer();
    std::shared_ptr<UdpConnection> connection(new UdpConnection(m_handler, m_ioThread));
    connection->m_peerAddr = m_peerAddr;
    connection->m_sock = m_dgram;
    connection->m_key = key;
    udpConnSession.emplace(key, connection);
    // The handler attaches a user before the datagram is delivered.
    if (m_handler) m_handler->onNewUdpConnection(connection.get());
    LOG_I("udpConnSession insert element:key: %s", key.c_str());
  } else {
    // Refreshed with each datagram, so replies use the current socket handle even after a close
    // and reopen.
    it->second->m_peerAddr = m_peerAddr;
    it->second->m_sock = m_dgram;
  }

  buffer[n] = '\0';
  // Looked up again because the handler's callback may have changed the table.
  it = udpConnSession.find(key);
  if (it != udpConnSession.end()) {
    std::shared_ptr<UdpConnection> hold = it->second;
    // A running datagram number serves as the clock, so a smaller value means a longer silence.
    hold->setLastActivity(++m_datagrams);
    hold->onDatagram(buffer, static_cast<unsigned>(n));
  }
  return 0;
}

// One pass finds the idlest peer overall and the idlest not logged in; a peer without a user
// counts as not logged in. With 64 pending, the idlest pending one goes. With 256 peers of which
// 10 are pending, again a pending one goes; only if none is pending does a logged-in peer lose its
// place.
void UdpAcceptornew::makeRoomForPeer() {
  size_t pending = 0;
  const UdpConnection* idlest = nullptr;
  const UdpConnection* idlestPending = nullptr;
  for (const auto& entry : udpConnSession) {
    const UdpConnection* c = entry.second.get();
    if (!idlest || c->lastActivity() < idlest->lastActivity()) idlest = c;
    const IUdpConnectionUser* user = c->user();
    if (user && user->established()) continue;
    ++pending;
    if (!idlestPending || c->lastActivity() < idlestPending->lastActivity()) idlestPending = c;
  }
  const UdpConnection* victim = nullptr;
  if (pending >= kMaxPendingPeers) {
    victim = idlestPending;
  } else if (udpConnSession.size() >= kMaxPeers) {
    victim = idlestPending ? idlestPending : idlest;
  }
  if (!victim) return;
  if (!m_dropWarned) {
    m_dropWarned = true;
    LOG_W("udp peers at their bound (%d, %d not logged in): dropping the idlest, %s",
          static_cast<int>(udpConnSession.size()), static_cast<int>(pending), victim->m_key.c_str());
  }
  m_droppedSinceSweep = true;
  dropPeer(victim->m_key);
}

void UdpAcceptornew::dropPeer(const std::string& key) {
  auto it = udpConnSession.find(key);
  if (it == udpConnSession.end()) return;
  // Held so the connection outlives its user's onClose although its entry goes.
  std::shared_ptr<UdpConnection> hold = it->second;
  // The entry goes and the user is detached before onClose, so the callback sees a table without
  // this peer.
  udpConnSession.erase(it);
  if (IUdpConnectionUser* user = hold->user()) {
    hold->setUser(nullptr);
    user->onClose(kCloseUdpIdle);
  }
}

void UdpAcceptornew::checkIdleConnections() {
  if (!m_droppedSinceSweep) m_dropWarned = false;
  m_droppedSinceSweep = false;
  // Keys are collected first, since onClose callbacks could change the map during the iteration.
  std::vector<std::string> idle;
  for (auto& entry : udpConnSession) {
    if (!entry.second->tickIdle()) idle.push_back(entry.first);
  }
  for (const std::string& key : idle) {
    // An earlier callback in this loop may already have removed this peer.
    auto it = udpConnSession.find(key);
    if (it == udpConnSession.end()) continue;
    // Held so the connection outlives its user's onClose although its entry goes.
    std::shared_ptr<UdpConnection> hold = it->second;
    hold->onIdleTimeout();
    // Erased by key, as the callback may have invalidated the iterator.
    udpConnSession.erase(key);
    LOG_I("rmv nodata timeout udp conn %s", hold->m_key.c_str());
  }
}

void UdpAcceptornew::releaseConnections() {
  std::map<std::string, std::shared_ptr<UdpConnection>> connections;
  // The swap leaves the member table empty, so callbacks cannot disturb the loop.
  connections.swap(udpConnSession);
  for (auto& entry : connections) {
    LOG_I("erase udpconnection resources: Remote host addr: %s,UDPConnection instance addr: %p",
          entry.first.c_str(), static_cast<void*>(entry.second.get()));
    // Its user holds a plain pointer to it: tell the user before the connection goes.
    if (IUdpConnectionUser* user = entry.second->user()) {
      entry.second->setUser(nullptr);
      user->onClose(kCloseConnectionEnded);
    }
  }
}

}  // namespace cm
