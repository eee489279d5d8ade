#pragma once
#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "dtls_clock.h"
#include "dtls_datagram_bio.h"
#include "dtls_peer_address.h"
#include "dtls_waiting_ports.h"
#include "ovix_dtls_sdk.h"

struct sockaddr;

namespace ovix_dtls {

// One DTLS server session with one sender. Not thread-safe: its owner calls it from one thread.
// It listens with stateless cookies; a ClientHello that returns a valid cookie binds the
// handshake to its source until it completes or fails. A ClientHello from a port not served now
// is answered with a cookie round too, and the port asks for a handshake once it returns the
// cookie. While one asks, the bound handshake ends once it has run for the handshake bound, and
// the port that has waited longest is served next. A failed, timed-out or closed session listens
// again, so the sender can handshake anew.
class DtlsSession {
 public:
  static DtlsSession* create(SSL_CTX* ctx, uint64_t handle, dtls_send_callback send, void* user);
  ~DtlsSession();
  DtlsSession(const DtlsSession&) = delete;
  DtlsSession& operator=(const DtlsSession&) = delete;

  int setSource(const sockaddr* address, uint32_t length);
  int doHandshake(const uint8_t* data, uint32_t length);
  bool handshakeDone() const;
  int read(uint8_t* buffer, uint32_t length);
  int write(const uint8_t* data, uint32_t length);
  // The host asked for the end: a close_notify goes out through its callback on destruction.
  void notifyOnClose() { notifyOnClose_ = true; }

 private:
  enum class State { kListening, kHandshaking, kEstablished };

  DtlsSession(SSL_CTX* ctx, uint64_t handle, dtls_send_callback send, void* user);
  // A new SSL object that listens; the old one, if any, is dropped.
  bool listenAfresh();
  // An SSL object on the session's BIO, set to listen; null when OpenSSL could not make one.
  SSL* newListener();
  // Answers a ClientHello from a port that is not served now as a listening session does: true
  // when it returned a valid cookie, else it gets a cookie round.
  bool returnsCookie(const uint8_t* data, uint32_t length);
  int listen();
  int retransmit();
  int continueHandshake();
  // The handshake ends without success: logged, and the session listens again.
  int abandonHandshake(int level, const char* how);
  bool handshakeHadItsBound(Clock::time_point now) const;
  // The handshake has had its bound and a port waits for one.
  bool handshakeOutstayed(Clock::time_point now);
  // Drops a datagram from another port than the one served.
  int refuse(const PeerAddress& served);
  size_t minSealedLength() const;

  SSL_CTX* ctx_;
  uint64_t handle_;
  DatagramBio bio_;
  SSL* ssl_ = nullptr;
  // Answers the ports not served while ssl_ handshakes or waits for another port.
  SSL* gate_ = nullptr;
  State state_ = State::kListening;
  BIO_ADDR* listenedPeer_ = nullptr;
  PeerAddress source_;
  PeerAddress handshakePeer_;
  WaitingPorts waiting_;
  Clock::time_point handshakeStarted_;
  bool refusalLogged_ = false;
  bool notifyOnClose_ = false;
};

// Initial retransmission timeout in microseconds (OVIX_DTLS_INITIAL_TIMEOUT_MS, else 1 s as the
// DTLS standard recommends); it doubles up to 60 s.
unsigned int initialTimeoutUs();
// How long a handshake holds off other ports that ask for one (OVIX_DTLS_HANDSHAKE_TIMEOUT_MS,
// else 3 s): room for a lost flight and its retransmission after 1 s, and a sender's client held
// off by a stranger's silent handshake gets in with its retransmission 3 s after its first
// ClientHello (1 s, then doubling, as OpenSSL and GnuTLS clients do). A handshake nobody
// contends with runs on however long its flights take.
std::chrono::milliseconds handshakeTimeout();

}  // namespace ovix_dtls
