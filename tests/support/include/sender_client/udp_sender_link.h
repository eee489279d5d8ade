/*
 * Gives SenderLink a UDP form, where the datagram itself marks the message border, so no received
 * bytes are held between calls.
 */
#pragma once
#include "sender_client/sender_link.h"

namespace sender_client {

class UdpSenderLink : public SenderLink {
 public:
  UdpSenderLink() = default;
  ~UdpSenderLink() override { close(); }
  UdpSenderLink(const UdpSenderLink&) = delete;
  UdpSenderLink& operator=(const UdpSenderLink&) = delete;

  bool open(uint16_t port) override;
  // No terminator is needed, so a text goes out unchanged.
  bool sendText(const std::string& text) override { return sendBytes(text); }
  bool sendBytes(const std::string& bytes) override;
  std::optional<std::string> receiveText(std::chrono::milliseconds timeout) override;
  // UDP has no connection whose end could be noticed.
  bool peerClosed() const override { return false; }
  uint16_t localPort() const override;
  void close() override;

 private:
  int fd_ = -1;
};

}  // namespace sender_client
