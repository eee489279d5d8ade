#include "dtls_session.h"

#include <openssl/err.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "dtls_context.h"
#include "dtls_log.h"
#include "dtls_record_filter.h"

namespace ovix_dtls {
namespace {

constexpr unsigned int kMaxTimeoutUs = 60u * 1000 * 1000;
// The largest datagram the engine reads.
constexpr int kMaxDatagram = 2048;

unsigned int timerCallback(SSL*, unsigned int previousUs) {
  if (previousUs == 0) return initialTimeoutUs();
  return previousUs >= kMaxTimeoutUs / 2 ? kMaxTimeoutUs : previousUs * 2;
}

}  // namespace

unsigned int initialTimeoutUs() {
  static const unsigned int value = [] {
    const char* text = std::getenv("OVIX_DTLS_INITIAL_TIMEOUT_MS");
    long ms = text ? std::strtol(text, nullptr, 10) : 0;
    return ms > 0 && ms <= 60000 ? static_cast<unsigned int>(ms) * 1000u : 1000u * 1000u;
  }();
  return value;
}

DtlsSession::DtlsSession(uint64_t handle, dtls_send_callback send, void* user)
    : handle_(handle), bio_(send, user) {}

DtlsSession* DtlsSession::create(SSL_CTX* ctx, uint64_t handle, dtls_send_callback send, void* user) {
  std::unique_ptr<DtlsSession> session(new DtlsSession(handle, send, user));
  session->ssl_ = SSL_new(ctx);
  if (!session->ssl_ || !session->bio_.bio()) {
    logOpensslErrors(kLogError, "session set-up failed");
    if (session->bio_.bio()) BIO_free(session->bio_.bio());
    return nullptr;
  }
  // One BIO for both directions; the SSL object takes its only reference.
  SSL_set_bio(session->ssl_, session->bio_.bio(), session->bio_.bio());
  session->peer_ = BIO_ADDR_new();
  if (!session->peer_) return nullptr;
  SSL_set_ex_data(session->ssl_, DtlsContext::handleIndex(), &session->handle_);
  SSL_set_mtu(session->ssl_, DatagramBio::kMtu);
  DTLS_set_timer_cb(session->ssl_, &timerCallback);
  return session.release();
}

DtlsSession::~DtlsSession() {
  // At library teardown the host's user pointer may be gone: nothing is sent then.
  if (ssl_ && notifyOnClose_ && state_ == State::kEstablished) {
    bio_.clear();
    SSL_shutdown(ssl_);  // one close_notify, no wait for the answer
  }
  SSL_free(ssl_);
  BIO_ADDR_free(peer_);
}

int DtlsSession::doHandshake(const uint8_t* data, uint32_t length) {
  if (!data || length == 0) return retransmit();
  if (state_ == State::kFailed || state_ == State::kClosed) return DTLS_ERR_HANDSHAKE;
  if (state_ == State::kEstablished) return DTLS_OK;
  bio_.feed(data, length);
  int result = DTLS_OK;
  if (state_ == State::kListening) {
    // Stateless until a ClientHello comes back with our cookie; nothing is kept before that.
    int listened = DTLSv1_listen(ssl_, peer_);
    if (listened < 0) {
      logOpensslErrors(kLogWarn, "DTLSv1_listen failed");
      ERR_clear_error();
    } else if (listened == 1) {
      logLine(kLogInfo, "cookie verified, handshake goes on");
      state_ = State::kHandshaking;
      result = continueHandshake();
    }
  } else {
    result = continueHandshake();
  }
  bio_.clear();
  return result;
}

int DtlsSession::continueHandshake() {
  int rc = SSL_accept(ssl_);
  if (rc == 1) {
    state_ = State::kEstablished;
    logLine(kLogInfo, "handshake done, %s %s", SSL_get_version(ssl_), SSL_get_cipher_name(ssl_));
    return DTLS_OK;
  }
  int error = SSL_get_error(ssl_, rc);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return DTLS_OK;
  state_ = State::kFailed;
  logOpensslErrors(kLogError, "handshake failed");
  return DTLS_ERR_HANDSHAKE;
}

int DtlsSession::retransmit() {
  if (state_ != State::kHandshaking) return DTLS_OK;
  bio_.clear();
  int rc = DTLSv1_handle_timeout(ssl_);
  if (rc < 0) {
    state_ = State::kFailed;
    logOpensslErrors(kLogError, "handshake given up after retransmissions");
    return DTLS_ERR_HANDSHAKE;
  }
  if (rc > 0) logLine(kLogDebug, "handshake flight retransmitted");
  return DTLS_OK;
}

size_t DtlsSession::minSealedLength() const {
  // Only AEAD suites are offered: an explicit 8-byte nonce and a 16-byte tag, ChaCha20 no nonce.
  const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl_);
  return cipher && SSL_CIPHER_get_cipher_nid(cipher) == NID_chacha20_poly1305 ? 16 : 24;
}

bool DtlsSession::handshakeDone() const { return state_ == State::kEstablished; }

int DtlsSession::read(uint8_t* buffer, uint32_t length) {
  if (!buffer || length == 0) return DTLS_ERR_BAD_ARGUMENT;
  if (state_ == State::kClosed) return DTLS_ERR_CLOSED;
  if (state_ != State::kEstablished) return DTLS_ERR_HANDSHAKE;
  std::vector<uint8_t> kept;
  if (!DtlsRecordFilter(minSealedLength()).filterEstablished(buffer, length, kept)) {
    logLine(kLogDebug, "malformed datagram of %u bytes dropped", length);
    return DTLS_ERR_RECORD;
  }
  if (kept.empty()) return 0;
  bio_.feed(kept.data(), kept.size());
  unsigned char plain[kMaxDatagram];
  int n = SSL_read(ssl_, plain, sizeof(plain));
  bio_.clear();
  if (n > 0) {
    // Plaintext is never longer than its record, so it fits where the record was.
    std::memcpy(buffer, plain, static_cast<size_t>(n) <= length ? n : length);
    return static_cast<size_t>(n) <= length ? n : static_cast<int>(length);
  }
  int error = SSL_get_error(ssl_, n);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
    ERR_clear_error();
    return 0;
  }
  if (error == SSL_ERROR_ZERO_RETURN) {
    state_ = State::kClosed;
    logLine(kLogInfo, "peer closed the session");
    return DTLS_ERR_CLOSED;
  }
  // A damaged or forged record is dropped; the session goes on with the next one.
  logOpensslErrors(kLogWarn, "record not readable");
  return DTLS_ERR_RECORD;
}

int DtlsSession::write(const uint8_t* data, uint32_t length) {
  if (!data || length == 0) return DTLS_ERR_BAD_ARGUMENT;
  if (state_ != State::kEstablished) return DTLS_ERR_HANDSHAKE;
  int n = SSL_write(ssl_, data, static_cast<int>(length));
  if (n > 0) return n;
  logOpensslErrors(kLogWarn, "write failed");
  return DTLS_ERR_GENERIC;
}

}  // namespace ovix_dtls
