#include "dtls_session.h"

#include <openssl/err.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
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

// Milliseconds from the environment, 1 to 60000; otherwise the default.
long millisecondsFromEnvironment(const char* name, long fallback) {
  const char* text = std::getenv(name);
  long ms = text ? std::strtol(text, nullptr, 10) : 0;
  return ms > 0 && ms <= 60000 ? ms : fallback;
}

}  // namespace

unsigned int initialTimeoutUs() {
  static const unsigned int value =
      static_cast<unsigned int>(millisecondsFromEnvironment("OVIX_DTLS_INITIAL_TIMEOUT_MS", 1000)) * 1000u;
  return value;
}

std::chrono::milliseconds handshakeTimeout() {
  static const std::chrono::milliseconds value(
      millisecondsFromEnvironment("OVIX_DTLS_HANDSHAKE_TIMEOUT_MS", 3000));
  return value;
}

DtlsSession::DtlsSession(SSL_CTX* ctx, uint64_t handle, dtls_send_callback send, void* user)
    : ctx_(ctx), handle_(handle), bio_(send, user), waiting_(handshakeTimeout()) {}

DtlsSession* DtlsSession::create(SSL_CTX* ctx, uint64_t handle, dtls_send_callback send, void* user) {
  std::unique_ptr<DtlsSession> session(new DtlsSession(ctx, handle, send, user));
  session->listenedPeer_ = BIO_ADDR_new();
  if (!session->bio_.bio() || !session->listenedPeer_ || !session->listenAfresh()) {
    logOpensslErrors(kLogError, "session set-up failed");
    return nullptr;
  }
  return session.release();
}

DtlsSession::~DtlsSession() {
  // At library teardown the host's user pointer may be gone: nothing is sent then.
  if (ssl_ && notifyOnClose_ && state_ == State::kEstablished) {
    bio_.clear();
    SSL_shutdown(ssl_);  // one close_notify, no wait for the answer
  }
  SSL_free(ssl_);
  SSL_free(gate_);
  BIO_ADDR_free(listenedPeer_);
}

SSL* DtlsSession::newListener() {
  SSL* ssl = SSL_new(ctx_);
  if (!ssl) return nullptr;
  // Every SSL object holds a reference of its own to the one BIO.
  BIO* bio = bio_.bio();
  BIO_up_ref(bio);
  SSL_set_bio(ssl, bio, bio);
  SSL_set_ex_data(ssl, DtlsContext::handleIndex(), &handle_);
  SSL_set_mtu(ssl, DatagramBio::kMtu);
  DTLS_set_timer_cb(ssl, &timerCallback);
  return ssl;
}

bool DtlsSession::listenAfresh() {
  state_ = State::kListening;
  handshakePeer_ = PeerAddress();
  waiting_.startTurn(ovix_dtls::now());
  refusalLogged_ = false;
  SSL* ssl = newListener();
  if (!ssl) {
    // The old object stays; DTLSv1_listen clears what it kept.
    logOpensslErrors(kLogError, "no new SSL object, the old one listens");
    return false;
  }
  SSL_free(ssl_);
  ssl_ = ssl;
  return true;
}

int DtlsSession::setSource(const sockaddr* address, uint32_t length) {
  PeerAddress source;
  if (!source.assign(address, length)) return DTLS_ERR_BAD_ARGUMENT;
  source_ = source;
  bio_.setSource(source_);
  return DTLS_OK;
}

int DtlsSession::doHandshake(const uint8_t* data, uint32_t length) {
  if (!data || length == 0) return retransmit();
  if (state_ == State::kEstablished) return DTLS_OK;
  const auto now = ovix_dtls::now();
  // Only a ClientHello asks for a handshake: stray records from other ports make none wait.
  const int hello = DtlsRecordFilter::clientHelloSequence(data, length);
  // Asked at most once a datagram: the check itself answers a ClientHello without the cookie with
  // a cookie round, and one datagram can both end the handshake and meet the listening gate.
  std::optional<bool> cookieReturned;
  auto returnsCookieOnce = [&] {
    if (!cookieReturned) cookieReturned = hello >= 0 && returnsCookie(data, length);
    return *cookieReturned;
  };
  if (state_ == State::kHandshaking) {
    const bool other = source_ != handshakePeer_;
    // One that opens a handshake anew on the handshake's own port after the bound: its client
    // started over (before the bound it may be a late copy of the first). That port returned
    // our cookie when the handshake began.
    const bool startedOver = !other && hello == 0 && handshakeHadItsBound(now);
    if (startedOver || (other && returnsCookieOnce())) waiting_.asked(source_, now);
    if (handshakeOutstayed(now))
      abandonHandshake(kLogWarn, "timed out");
    else if (other)
      return refuse(handshakePeer_);
  }
  if (state_ == State::kListening) {
    const std::optional<PeerAddress> next = waiting_.turn(now);
    if (next && *next != source_) {
      if (returnsCookieOnce()) waiting_.asked(source_, now);
      return refuse(*next);
    }
    // Its cookie round has gone out already.
    if (cookieReturned == false) return DTLS_OK;
  }
  bio_.feed(data, length);
  int result = state_ == State::kListening ? listen() : continueHandshake();
  bio_.clear();
  return result;
}

int DtlsSession::listen() {
  // Stateless until a ClientHello comes back with our cookie; nothing is kept before that.
  int listened = DTLSv1_listen(ssl_, listenedPeer_);
  if (listened < 0) {
    logOpensslErrors(kLogWarn, "DTLSv1_listen failed");
    ERR_clear_error();
    return DTLS_OK;
  }
  if (listened == 0) return DTLS_OK;
  state_ = State::kHandshaking;
  handshakePeer_ = source_;
  waiting_.served(source_);
  handshakeStarted_ = ovix_dtls::now();
  refusalLogged_ = false;
  logLine(kLogInfo, "cookie verified, handshake with %s goes on", handshakePeer_.text().c_str());
  return continueHandshake();
}

int DtlsSession::continueHandshake() {
  int rc = SSL_accept(ssl_);
  if (rc == 1) {
    state_ = State::kEstablished;
    waiting_.clear();
    logLine(kLogInfo, "handshake done, %s %s", SSL_get_version(ssl_), SSL_get_cipher_name(ssl_));
    return DTLS_OK;
  }
  int error = SSL_get_error(ssl_, rc);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return DTLS_HANDSHAKING;
  return abandonHandshake(kLogError, "failed");
}

int DtlsSession::abandonHandshake(int level, const char* how) {
  std::string what = "handshake with " + handshakePeer_.text() + " " + how + ", listening again";
  logOpensslErrors(level, what.c_str());
  listenAfresh();
  return DTLS_ERR_HANDSHAKE;
}

bool DtlsSession::handshakeHadItsBound(Clock::time_point now) const {
  return now - handshakeStarted_ >= handshakeTimeout();
}

bool DtlsSession::handshakeOutstayed(Clock::time_point now) {
  return handshakeHadItsBound(now) && waiting_.anyWaiting(now);
}

int DtlsSession::refuse(const PeerAddress& served) {
  // A flood from other ports logs once per handshake or turn.
  if (!refusalLogged_) {
    if (state_ == State::kHandshaking)
      logLine(kLogInfo, "datagram from %s held off while the handshake with %s goes on",
              source_.text().c_str(), served.text().c_str());
    else
      logLine(kLogInfo, "datagram from %s held off, %s has waited longer", source_.text().c_str(),
              served.text().c_str());
  }
  refusalLogged_ = true;
  return DTLS_ERR_BUSY;
}

bool DtlsSession::returnsCookie(const uint8_t* data, uint32_t length) {
  if (!gate_ && !(gate_ = newListener())) return false;
  bio_.feed(data, length);
  const int listened = DTLSv1_listen(gate_, listenedPeer_);
  bio_.clear();
  ERR_clear_error();
  // After a verified cookie it holds that ClientHello: the next port gets a fresh object.
  if (listened != 0) {
    SSL_free(gate_);
    gate_ = nullptr;
  }
  return listened > 0;
}

int DtlsSession::retransmit() {
  if (state_ != State::kHandshaking) return DTLS_OK;
  if (handshakeOutstayed(ovix_dtls::now())) return abandonHandshake(kLogWarn, "timed out");
  bio_.clear();
  int rc = DTLSv1_handle_timeout(ssl_);
  if (rc < 0) return abandonHandshake(kLogError, "given up after retransmissions");
  if (rc > 0) logLine(kLogDebug, "handshake flight retransmitted");
  return DTLS_HANDSHAKING;
}

size_t DtlsSession::minSealedLength() const {
  // Only AEAD suites are offered: an explicit 8-byte nonce and a 16-byte tag, ChaCha20 no nonce.
  const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl_);
  return cipher && SSL_CIPHER_get_cipher_nid(cipher) == NID_chacha20_poly1305 ? 16 : 24;
}

bool DtlsSession::handshakeDone() const { return state_ == State::kEstablished; }

int DtlsSession::read(uint8_t* buffer, uint32_t length) {
  if (!buffer || length == 0) return DTLS_ERR_BAD_ARGUMENT;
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
  // A close_notify, or a fatal alert, which only the peer can protect: the sender ended the
  // session and may open a new one.
  if (error == SSL_ERROR_ZERO_RETURN || (SSL_get_shutdown(ssl_) & SSL_RECEIVED_SHUTDOWN)) {
    logLine(kLogInfo, "peer closed the session, listening again");
    ERR_clear_error();
    listenAfresh();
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
