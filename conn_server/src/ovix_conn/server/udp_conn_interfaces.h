#pragma once
// The seams between the UDP transport and the sessions above it.

namespace ovix_conn {

class UDPConnection;

// Receives one peer's datagrams; the data is only valid during the call.
class UDPConnUserInterface {
 public:
  virtual void onData(const char* data, int len) = 0;
  // The peer fell silent (-9); the connection is dropped right after.
  virtual void onClose(int reason) = 0;
  virtual ~UDPConnUserInterface() = default;
};

// Told about the first datagram from a new address and port, before that datagram is delivered.
class NewUDPConnHandlerInterface {
 public:
  virtual ~NewUDPConnHandlerInterface() = default;
  virtual void onNewConnection(UDPConnection* connection) = 0;
};

class UDPConnRemoveInterface {
 public:
  virtual ~UDPConnRemoveInterface() = default;
  virtual void RemoveConnection(const char* key) = 0;
};

}  // namespace ovix_conn
