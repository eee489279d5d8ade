#pragma once
// A sender's DTLS 1.2 client over a real UDP socket on loopback, as a sender opens media
// protection on its media port: it answers the cookie round and retransmits on its own timers.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace sender_client {

class DtlsClient {
 public:
  // Sees every datagram the client is about to send; false drops it (a lost datagram).
  using SendFilter = std::function<bool(const uint8_t* data, size_t length)>;

  DtlsClient() = default;
  ~DtlsClient();
  DtlsClient(const DtlsClient&) = delete;
  DtlsClient& operator=(const DtlsClient&) = delete;

  // A socket connected to 127.0.0.1:port. initialTimeout is the first retransmission wait.
  bool open(uint16_t port, std::chrono::milliseconds initialTimeout = std::chrono::milliseconds(1000));
  void setSendFilter(SendFilter filter) { filter_ = std::move(filter); }
  // Sees every datagram that arrives; false drops it before OpenSSL reads it.
  void setReceiveFilter(SendFilter filter) { receiveFilter_ = std::move(filter); }
  // Runs the handshake until done, failed or the deadline.
  bool handshake(std::chrono::milliseconds deadline);
  // One record in one datagram; false when not sent whole.
  bool send(const std::string& plaintext);
  // Ends the session with a close_notify; false when none could be sent.
  bool closeNotify();
  // A datagram that bypasses DTLS (garbage, RTCP in the clear).
  bool sendRaw(const std::string& bytes);
  // The server's certificate in DER form, empty before the handshake.
  std::string peerCertificate() const;
  uint16_t localPort() const;
  int fd() const { return fd_; }
  int datagramsSent() const { return sent_; }
  void close();

  unsigned int initialTimeoutUs() const { return initialTimeoutUs_; }
  const SendFilter& filter() const { return filter_; }
  const SendFilter& receiveFilter() const { return receiveFilter_; }
  void countSent() { ++sent_; }

 private:
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  unsigned int initialTimeoutUs_ = 1000000;
  SendFilter filter_;
  SendFilter receiveFilter_;
  int sent_ = 0;
};

}  // namespace sender_client
