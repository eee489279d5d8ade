#pragma once
// One dongle's address and port on the server's socket, made to look like a connection.
#include <netinet/in.h>

#include <string>

#include "ovix_conn/server/udp_conn_interfaces.h"

namespace util {
class Socket;
}

namespace ovix_conn {

class UDPConnection {
 public:
  UDPConnection(std::string key, const sockaddr_in& peer, util::Socket* socket,
                UDPConnRemoveInterface* remover);
  ~UDPConnection();
  UDPConnection(const UDPConnection&) = delete;
  UDPConnection& operator=(const UDPConnection&) = delete;

  // One datagram to the peer; the send result, or -1 without a socket.
  int Send(const char* data, int len);
  // Null detaches.
  void SetUser(UDPConnUserInterface* user) { user_ = user; }
  UDPConnUserInterface* user() const { return user_; }
  // Asks the acceptor to forget this connection, so the peer's next datagram starts afresh.
  // May destroy *this: touch nothing of it afterwards.
  void Release();

  const std::string& key() const { return key_; }
  int idleCount = 0;

 private:
  std::string key_;
  sockaddr_in peer_;
  util::Socket* socket_;
  UDPConnRemoveInterface* remover_;
  UDPConnUserInterface* user_ = nullptr;
};

}  // namespace ovix_conn
