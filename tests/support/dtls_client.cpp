/*
 * Drives an OpenSSL DTLS 1.2 client over a connected loopback UDP socket, with a custom BIO
 * between the library and the descriptor. The BIO's data pointer and the SSL's app data both lead
 * back to the DtlsClient, so the callbacks reach its filters, its send counter and its first
 * timeout. open() must succeed before handshake(), and send() and closeNotify() return false until
 * the handshake has finished. The filters outlive close(), so they can be set before open().
 */
#include "sender_client/dtls_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

namespace sender_client {
namespace {

// Writes go through the filter so a test can lose chosen datagrams; reads come off the socket.
int filteredWrite(BIO* bio, const char* data, int length) {
  auto* client = static_cast<DtlsClient*>(BIO_get_data(bio));
  // A dropped datagram is reported as fully written, so OpenSSL takes it as lost on the network
  // and resends a handshake flight only when its timer expires. It isn't counted as sent.
  if (client->filter() && !client->filter()(reinterpret_cast<const uint8_t*>(data), length)) return length;
  client->countSent();
  return static_cast<int>(::send(client->fd(), data, length, 0));
}

int socketRead(BIO* bio, char* buffer, int size) {
  auto* client = static_cast<DtlsClient*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  for (;;) {
    ssize_t n = ::recv(client->fd(), buffer, size, MSG_DONTWAIT);
    // Every receive error, an empty queue included, becomes "retry later"; OpenSSL then reports
    // WANT_READ and handshake() goes on polling.
    if (n < 0) {
      BIO_set_retry_read(bio);
      return -1;
    }
    // A rejected datagram is skipped and the next queued one is tried at once, so OpenSSL never
    // learns that it arrived.
    if (client->receiveFilter() && !client->receiveFilter()(reinterpret_cast<uint8_t*>(buffer), n)) continue;
    return static_cast<int>(n);
  }
}

long socketCtrl(BIO*, int cmd, long, void*) {
  switch (cmd) {
    // OpenSSL flushes the BIO during the handshake and treats a result of 0 as failure, so the
    // default answer would not do here.
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DGRAM_SET_NEXT_TIMEOUT:
      return 1;
    case BIO_CTRL_DGRAM_QUERY_MTU:
    case BIO_CTRL_DGRAM_GET_FALLBACK_MTU:
      return 1200;
    default:
      return 0;
  }
}

BIO_METHOD* clientMethod() {
  // The method table is built once per process and shared by all clients; it is never freed.
  static BIO_METHOD* method = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "test dtls client");
    BIO_meth_set_write(method, filteredWrite);
    BIO_meth_set_read(method, socketRead);
    BIO_meth_set_ctrl(method, socketCtrl);
    BIO_meth_set_create(method, [](BIO* bio) {
      BIO_set_init(bio, 1);
      return 1;
    });
  });
  return method;
}

unsigned int clientTimer(SSL* ssl, unsigned int previousUs) {
  auto* client = static_cast<DtlsClient*>(SSL_get_app_data(ssl));
  // OpenSSL passes 0 when it arms a fresh timer. With the default of 1000000 µs the waits run
  // 1000000, 2000000, 4000000.
  return previousUs == 0 ? client->initialTimeoutUs() : previousUs * 2;
}

}  // namespace

DtlsClient::~DtlsClient() { close(); }

bool DtlsClient::open(uint16_t port, std::chrono::milliseconds initialTimeout) {
  close();
  initialTimeoutUs_ = static_cast<unsigned int>(initialTimeout.count()) * 1000u;
  fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd_ < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) return false;
  ctx_ = SSL_CTX_new(DTLS_client_method());
  if (!ctx_) return false;
  SSL_CTX_set_min_proto_version(ctx_, DTLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx_, DTLS1_2_VERSION);
  // The server's certificate isn't verified; a test can read it through peerCertificate().
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
  ssl_ = SSL_new(ctx_);
  BIO* bio = BIO_new(clientMethod());
  if (!ssl_ || !bio) return false;
  BIO_set_data(bio, this);
  // One BIO serves both directions, and the SSL takes over its single reference, so SSL_free()
  // releases it too.
  SSL_set_bio(ssl_, bio, bio);
  SSL_set_app_data(ssl_, this);
  // Keeps OpenSSL to the MTU set on the next line, 1200 bytes, instead of asking for one.
  SSL_set_options(ssl_, SSL_OP_NO_QUERY_MTU);
  SSL_set_mtu(ssl_, 1200);
  DTLS_set_timer_cb(ssl_, clientTimer);
  SSL_set_connect_state(ssl_);
  return true;
}

bool DtlsClient::handshake(std::chrono::milliseconds deadline) {
  if (!ssl_) return false;
  auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    int rc = SSL_do_handshake(ssl_);
    if (rc == 1) return true;
    int error = SSL_get_error(ssl_, rc);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      ERR_print_errors_fp(stderr);
      return false;
    }
    pollfd p{fd_, POLLIN, 0};
    // The 5 ms poll keeps the deadline and the retransmission timer checked while nothing arrives;
    // DTLSv1_handle_timeout() does nothing until that timer has expired.
    if (::poll(&p, 1, 5) == 0) DTLSv1_handle_timeout(ssl_);
  }
  return false;
}

bool DtlsClient::send(const std::string& plaintext) {
  if (!ssl_ || !SSL_is_init_finished(ssl_)) return false;
  return SSL_write(ssl_, plaintext.data(), static_cast<int>(plaintext.size())) ==
         static_cast<int>(plaintext.size());
}

// SSL_shutdown() gives 0 when the close_notify went out but the peer's has not come back, which
// counts as success here.
bool DtlsClient::closeNotify() { return ssl_ && SSL_is_init_finished(ssl_) && SSL_shutdown(ssl_) >= 0; }

bool DtlsClient::sendRaw(const std::string& bytes) {
  // Writes straight to the socket, so neither the send filter nor datagramsSent() sees these
  // bytes.
  return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
}

std::string DtlsClient::peerCertificate() const {
  if (!ssl_) return {};
  X509* cert = SSL_get1_peer_certificate(ssl_);
  if (!cert) return {};
  unsigned char* der = nullptr;
  // With a null output pointer i2d_X509() allocates the buffer itself, hence the OPENSSL_free()
  // below.
  int length = i2d_X509(cert, &der);
  std::string out = length > 0 ? std::string(reinterpret_cast<char*>(der), length) : std::string();
  OPENSSL_free(der);
  X509_free(cert);
  return out;
}

uint16_t DtlsClient::localPort() const {
  sockaddr_in self{};
  socklen_t length = sizeof(self);
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&self), &length) != 0) return 0;
  return ntohs(self.sin_port);
}

void DtlsClient::close() {
  if (ssl_) SSL_free(ssl_);
  if (ctx_) SSL_CTX_free(ctx_);
  ssl_ = nullptr;
  ctx_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  sent_ = 0;
}

}  // namespace sender_client
