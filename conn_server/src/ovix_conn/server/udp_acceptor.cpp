/*
 * Splits one UDP socket into per-peer connections on libevent's loop. Each datagram is matched by
 * source address and port; an unknown source gets a new connection, which the handler sees before
 * its user receives the data. A periodic sweep drops peers that have gone silent. The table owns
 * connections through shared_ptr, and since users may remove entries while being called, the code
 * calling them holds a reference and looks keys up afresh.
 */
#include "ovix_conn/server/udp_acceptor.h"

#include <arpa/inet.h>
#include <event2/event.h>
#include <fcntl.h>

#include <exception>
#include <vector>

#include "framework/logger.h"
#include "framework/timer_scale.h"

namespace ovix_conn {
namespace {

// Builds the table key as dotted address, colon and port in host byte order, so the same host on
// two ports counts as two peers.
std::string keyOf(const sockaddr_in& addr) {
  char ip[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr.sin_addr, ip, sizeof(ip));
  return std::string(ip) + ":" + std::to_string(ntohs(addr.sin_port));
}

bool setNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

UDPAcceptor::UDPAcceptor(event_base* base, NewUDPConnHandlerInterface* handler, int port)
    : base_(base), handler_(handler), port_(port) {}

UDPAcceptor::~UDPAcceptor() {
  connections_.clear();
  if (readEvent_) event_free(readEvent_);
  if (idleTimer_) event_free(idleTimer_);
  socket_.reset();
}

int UDPAcceptor::Start() {
  if (started_) return -1;
  // Stays set after a failed bind, so a further Start returns -1 until Stop has run.
  started_ = true;
  if (!socket_) socket_ = std::make_unique<util::Socket>(util::Socket::kDatagram);
  int reuse = 1;
  setsockopt(socket_->GetHandle(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
  if (!socket_->Bind(port_)) {
    OVIX_CONN_LOG(kLogError, "bind udp port %d failed", port_);
    return -1;
  }
  // A readiness report can prove false, and a blocking read would then stall the whole loop.
  if (!setNonBlocking(socket_->GetHandle())) {
    OVIX_CONN_LOG(kLogError, "set udp socket non-blocking failed");
    return -1;
  }
  if (readEvent_) event_free(readEvent_);
  readEvent_ = event_new(base_, socket_->GetHandle(), EV_READ | EV_PERSIST, &UDPAcceptor::OnReadCb, this);
  if (!readEvent_ || event_add(readEvent_, nullptr) != 0) {
    OVIX_CONN_LOG(kLogError, "Failed to add listener_read_event_ to event loop");
  }
  if (idleTimer_) event_free(idleTimer_);
  idleTimer_ = event_new(base_, -1, EV_PERSIST, &UDPAcceptor::OnIdleTimerCb, this);
  timeval period = TimerScale::toTimeval(TimerScale::idleTickMs());
  event_add(idleTimer_, &period);
  return 0;
}

void UDPAcceptor::Stop() {
  if (readEvent_) {
    event_free(readEvent_);
    readEvent_ = nullptr;
  }
  // Connections keep a bare pointer to this socket, so they are discarded along with it.
  socket_.reset();
  connections_.clear();
  started_ = false;
}

void UDPAcceptor::RemoveConnection(const char* key) {
  // The caller's key may live in the connection that is about to go.
  std::string k = key ? key : "";
  auto it = connections_.find(k);
  if (it == connections_.end()) {
    OVIX_CONN_LOG(kLogInfo, "can not find connection associated with key:%s,failed to remove connection",
                  k.c_str());
    return;
  }
  OVIX_CONN_LOG(kLogInfo, "erase connection associated with key %s", k.c_str());
  connections_.erase(it);
  OVIX_CONN_LOG(kLogInfo, "finish erase connection with key %s ,connection count left:%d", k.c_str(),
                static_cast<int>(connections_.size()));
}

void UDPAcceptor::OnReadCb(int, short, void* arg) {
  // Nothing may unwind through libevent: it would end the host process.
  try {
    static_cast<UDPAcceptor*>(arg)->OnRead();
  } catch (const std::exception& e) {
    OVIX_CONN_LOG(kLogError, "udp read handling failed: %s", e.what());
  }
}

void UDPAcceptor::OnIdleTimerCb(int, short, void* arg) {
  try {
    static_cast<UDPAcceptor*>(arg)->OnIdleTimer();
  } catch (const std::exception& e) {
    OVIX_CONN_LOG(kLogError, "udp idle sweep failed: %s", e.what());
  }
}

void UDPAcceptor::OnRead() {
  if (!socket_) return;
  int fromLen = sizeof(source_);
  // Takes one datagram per call; the event is level-triggered, so libevent calls again while more
  // are waiting.
  int n = socket_->RecvFrom(buffer_, kMaxDatagram, reinterpret_cast<sockaddr*>(&source_), &fromLen);
  // Longer datagrams report their full length and are lost, as are errors and empty reads.
  if (n <= 0 || n > kMaxDatagram) return;
  // n is at most 2047 here and the buffer has 2048 bytes, so the terminator fits.
  buffer_[n] = '\0';
  std::string key = keyOf(source_);
  // Held here so that a session releasing its connection during the delivery cannot free it under us.
  std::shared_ptr<UDPConnection> connection;
  auto it = connections_.find(key);
  if (it != connections_.end()) {
    connection = it->second;
  } else {
    OVIX_CONN_LOG(kLogInfo, "new connection added with connect key: %s", key.c_str());
    connection = std::make_shared<UDPConnection>(key, source_, socket_.get(), this);
    connections_.emplace(key, connection);
    OVIX_CONN_LOG(kLogInfo, "connection count:%d", static_cast<int>(connections_.size()));
    if (handler_) handler_->onNewConnection(connection.get());
  }
  connection->idleCount = 0;
  // The user is asked for after the handler has run, since that is where a new connection can get
  // one.
  if (UDPConnUserInterface* user = connection->user()) user->onData(buffer_, n);
}

void UDPAcceptor::OnIdleTimer() {
  std::vector<std::string> silent;
  for (auto& entry : connections_) {
    // Ticks come every 5 s by default and OnRead resets the count, so the seventh tick falls 30 to
    // 35 s after the last datagram.
    if (++entry.second->idleCount >= kIdleTicksToDrop) silent.push_back(entry.first);
  }
  // Looked up again one by one: a user told of its close may change the table.
  for (const std::string& key : silent) {
    auto it = connections_.find(key);
    if (it == connections_.end()) continue;
    std::shared_ptr<UDPConnection> connection = it->second;
    if (UDPConnUserInterface* user = connection->user()) user->onClose(-9);
    // Erased by key because onClose may already have removed the entry and made the iterator
    // stale.
    connections_.erase(key);
    OVIX_CONN_LOG(kLogInfo, "rmv nodata timeout udp conn %s", key.c_str());
  }
}

}  // namespace ovix_conn
