/*
 * Sends to one peer through the acceptor's shared socket and passes a request for removal back to
 * the acceptor.
 */
#include "ovix_conn/server/udp_connection.h"

#include "framework/logger.h"
#include "framework/socket.h"

namespace ovix_conn {

UDPConnection::UDPConnection(std::string key, const sockaddr_in& peer, util::Socket* socket,
                             UDPConnRemoveInterface* remover)
    : key_(std::move(key)), peer_(peer), socket_(socket), remover_(remover) {}

UDPConnection::~UDPConnection() {
  socket_ = nullptr;
  user_ = nullptr;
}

int UDPConnection::Send(const char* data, int len) {
  if (!socket_) {
    OVIX_CONN_LOG(kLogError, "udp connection %s send data failed cause socket_ is null", key_.c_str());
    return -1;
  }
  return socket_->SendTo(data, len, reinterpret_cast<const sockaddr*>(&peer_), sizeof(peer_));
}

void UDPConnection::Release() {
  // Copied to the stack first, because RemoveConnection may destroy this object, and its members
  // with it, before it returns.
  std::string key = key_;
  UDPConnRemoveInterface* remover = remover_;
  if (remover) remover->RemoveConnection(key.c_str());
}

}  // namespace ovix_conn
