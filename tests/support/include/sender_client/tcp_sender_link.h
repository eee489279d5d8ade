/*
 * Gives SenderLink a TCP form, where message borders must be found in a byte stream, so received
 * bytes are held between calls until a whole text is there.
 */
#pragma once
#include "sender_client/sender_link.h"

namespace sender_client {

class TcpSenderLink : public SenderLink {
 public:
  TcpSenderLink() = default;
  ~TcpSenderLink() override { close(); }
  TcpSenderLink(const TcpSenderLink&) = delete;
  TcpSenderLink& operator=(const TcpSenderLink&) = delete;

  bool open(uint16_t port) override;
  bool sendText(const std::string& text) override;
  bool sendBytes(const std::string& bytes) override;
  std::optional<std::string> receiveText(std::chrono::milliseconds timeout) override;
  // Reports a stored flag and doesn't probe the socket.
  bool peerClosed() const override { return closedByPeer_; }
  uint16_t localPort() const override;
  void close() override;

 private:
  // A complete text from what was read so far.
  std::optional<std::string> takeText();

  int fd_ = -1;
  std::string pending_;
  bool closedByPeer_ = false;
};

}  // namespace sender_client
