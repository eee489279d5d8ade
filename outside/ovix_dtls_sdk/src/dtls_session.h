#pragma once
#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>

#include "dtls_datagram_bio.h"
#include "ovix_dtls_sdk.h"

namespace ovix_dtls {

// One DTLS server session with one sender. Not thread-safe: its owner calls it from one thread.
class DtlsSession {
 public:
  static DtlsSession* create(SSL_CTX* ctx, uint64_t handle, dtls_send_callback send, void* user);
  ~DtlsSession();
  DtlsSession(const DtlsSession&) = delete;
  DtlsSession& operator=(const DtlsSession&) = delete;

  int doHandshake(const uint8_t* data, uint32_t length);
  bool handshakeDone() const;
  int read(uint8_t* buffer, uint32_t length);
  int write(const uint8_t* data, uint32_t length);
  // The host asked for the end: a close_notify goes out through its callback on destruction.
  void notifyOnClose() { notifyOnClose_ = true; }

 private:
  enum class State { kListening, kHandshaking, kEstablished, kFailed, kClosed };

  DtlsSession(uint64_t handle, dtls_send_callback send, void* user);
  int retransmit();
  int continueHandshake();
  size_t minSealedLength() const;

  uint64_t handle_;
  DatagramBio bio_;
  SSL* ssl_ = nullptr;
  State state_ = State::kListening;
  BIO_ADDR* peer_ = nullptr;
  bool notifyOnClose_ = false;
};

// Initial retransmission timeout in microseconds (OVIX_DTLS_INITIAL_TIMEOUT_MS, else 1 s as the
// DTLS standard recommends); it doubles up to 60 s.
unsigned int initialTimeoutUs();

}  // namespace ovix_dtls
