#pragma once

namespace cm {

class UdpConnection;

// Told of the first datagram of a new peer, before that datagram is delivered.
class INewUdpConnectionHandler {
 public:
  virtual void onNewUdpConnection(UdpConnection* connection) = 0;

 protected:
  ~INewUdpConnectionHandler() = default;
};

}  // namespace cm
