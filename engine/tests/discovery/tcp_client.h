#pragma once
// A plain TCP client on 127.0.0.1 for the HTTP and WebSocket tests.
#include <chrono>
#include <cstdint>
#include <string>

class TcpClient {
 public:
  TcpClient() = default;
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  bool connect(uint16_t port);
  bool send(const std::string& bytes);
  // One HTTP response: the header block and a body of its Content-Length; "" when none arrives in time.
  std::string readResponse(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Whatever arrives within `timeout`.
  std::string readSome(std::chrono::milliseconds timeout);
  // True when the server closes the connection within `timeout`; what came before is kept in `rest`.
  bool waitClosed(std::chrono::milliseconds timeout, std::string* rest = nullptr);

 private:
  bool readMore(std::chrono::milliseconds timeout);

  int fd_ = -1;
  bool eof_ = false;
  std::string buffer_;
};

// A masked client frame (RFC 6455) with a payload under 126 bytes.
std::string webSocketFrame(uint8_t opcode, const std::string& payload);
// The upgrade request of RFC 6455's example key.
std::string webSocketUpgradeRequest(const std::string& path = "/v2/ipc");
