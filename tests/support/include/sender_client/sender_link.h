#pragma once
// How a sender's texts reach the receiver's signalling port: one per UDP datagram, or
// NUL-ended on a TCP connection.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace sender_client {

class SenderLink {
 public:
  virtual ~SenderLink() = default;

  // Binds (UDP) or connects (TCP) to 127.0.0.1:port.
  virtual bool open(uint16_t port) = 0;
  // One message: UDP one datagram, TCP the text and its NUL.
  virtual bool sendText(const std::string& text) = 0;
  // Bytes exactly as given (TCP: no NUL is added).
  virtual bool sendBytes(const std::string& bytes) = 0;
  // The next received text, or nullopt when none arrives in time (or the link is gone).
  virtual std::optional<std::string> receiveText(std::chrono::milliseconds timeout) = 0;
  // True once the receiver has closed a TCP connection.
  virtual bool peerClosed() const = 0;
  virtual uint16_t localPort() const = 0;
  virtual void close() = 0;
};

}  // namespace sender_client
