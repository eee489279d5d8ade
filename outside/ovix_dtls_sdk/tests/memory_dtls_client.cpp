/*
 * Steps an OpenSSL DTLS client by hand through two memory BIOs: step() writes the server's
 * datagrams to in_, advances the handshake and returns what gathered in out_. Once done() holds,
 * seal() encrypts through the same pair. If setup fails, ssl_ stays null and these calls yield
 * nothing.
 */
#include "memory_dtls_client.h"

#include <openssl/err.h>

namespace dtls_test {
namespace {

SSL_CTX* clientContext() {
  // One for the process: making it is slow, and a fuzz target makes clients for every input.
  static SSL_CTX* const ctx = [] {
    SSL_CTX* made = SSL_CTX_new(DTLS_client_method());
    if (made) SSL_CTX_set_verify(made, SSL_VERIFY_NONE, nullptr);
    return made;
  }();
  return ctx;
}

// What the caller's steps do not move must not move by the wall clock either.
unsigned int neverRunsOut(SSL*, unsigned int) { return 60u * 1000 * 1000; }

}  // namespace

MemoryDtlsClient::MemoryDtlsClient() {
  SSL_CTX* ctx = clientContext();
  if (!ctx || !(ssl_ = SSL_new(ctx))) return;
  in_ = BIO_new(BIO_s_mem());
  out_ = BIO_new(BIO_s_mem());
  if (!in_ || !out_) {
    // ssl_ does not own the BIOs yet; BIO_free accepts null.
    BIO_free(in_);
    BIO_free(out_);
    SSL_free(ssl_);
    ssl_ = nullptr;
    return;
  }
  // An empty in_ reads as "try again" instead of end of file, so the handshake pauses until the
  // next step.
  BIO_set_mem_eof_return(in_, -1);
  // Ownership of both BIOs passes to ssl_, so the destructor frees just that.
  SSL_set_bio(ssl_, in_, out_);
  SSL_set_mtu(ssl_, 1200);
  SSL_set_options(ssl_, SSL_OP_NO_QUERY_MTU);
  DTLS_set_timer_cb(ssl_, &neverRunsOut);
  SSL_set_connect_state(ssl_);
}

MemoryDtlsClient::~MemoryDtlsClient() { SSL_free(ssl_); }

std::vector<std::string> MemoryDtlsClient::drain() {
  std::vector<std::string> sent;
  // A memory BIO keeps no datagram boundaries, so one string may hold several records.
  char buffer[4096];
  int n;
  while ((n = BIO_read(out_, buffer, sizeof(buffer))) > 0) sent.emplace_back(buffer, static_cast<size_t>(n));
  return sent;
}

std::vector<std::string> MemoryDtlsClient::step(const std::vector<std::string>& received) {
  if (!ssl_) return {};
  if (!done()) SSL_do_handshake(ssl_);
  for (const std::string& datagram : received) {
    // One at a time, as two datagrams written together would run into one.
    BIO_write(in_, datagram.data(), static_cast<int>(datagram.size()));
    if (!done()) SSL_do_handshake(ssl_);
  }
  ERR_clear_error();
  return drain();
}

bool MemoryDtlsClient::done() const { return ssl_ && SSL_is_init_finished(ssl_); }

std::string MemoryDtlsClient::seal(const std::string& plaintext) {
  if (!done() || plaintext.empty()) return {};
  // Discards earlier output so that the result holds this write alone.
  drain();
  SSL_write(ssl_, plaintext.data(), static_cast<int>(plaintext.size()));
  ERR_clear_error();
  std::string record;
  for (const std::string& part : drain()) record += part;
  return record;
}

}  // namespace dtls_test
