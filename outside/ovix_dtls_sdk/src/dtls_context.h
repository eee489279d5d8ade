#pragma once
#include <openssl/ssl.h>

#include <cstdint>

namespace ovix_dtls {

// The process-wide server context: DTLS 1.2 or later, a key and a self-signed certificate made
// at start, stateless cookies keyed by a secret made at start.
class DtlsContext {
 public:
  static DtlsContext* create();
  ~DtlsContext();
  DtlsContext(const DtlsContext&) = delete;
  DtlsContext& operator=(const DtlsContext&) = delete;

  SSL_CTX* ctx() const { return ctx_; }
  bool useCertificate(const char* certificatePem, const char* keyPem);

  // The cookie binds the ClientHello to the session it was sent to and to its source address and
  // port.
  static int generateCookie(SSL* ssl, unsigned char* cookie, unsigned int* length);
  static int verifyCookie(SSL* ssl, const unsigned char* cookie, unsigned int length);
  // Index of the session handle in each SSL object's extra data.
  static int handleIndex();

 private:
  DtlsContext() = default;
  bool makeIdentity();

  SSL_CTX* ctx_ = nullptr;
};

}  // namespace ovix_dtls
