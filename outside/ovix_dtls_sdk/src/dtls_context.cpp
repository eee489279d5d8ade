/*
 * Builds the server's SSL_CTX: protocol limits, ciphers, cookie callbacks and certificate.
 * create() sets the options first and installs a self-signed identity last, and it hands out no
 * context when the cipher list or the identity fails; useCertificate() can swap that identity
 * later. During a handshake OpenSSL calls the two cookie callbacks, which both compute the same
 * HMAC through cookieFor(), so no issued cookie has to be remembered. The HMAC secret is shared by
 * the whole process.
 */
#include "dtls_context.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "dtls_log.h"
#include "dtls_peer_address.h"

namespace ovix_dtls {
namespace {

unsigned char g_cookieSecret[32];
std::once_flag g_cookieSecretOnce;
bool g_cookieSecretMade = false;

// Draws the secret on first use and keeps the outcome with it: after a failed draw this stays
// false, and no cookie is made or accepted.
bool cookieSecret() {
  std::call_once(g_cookieSecretOnce,
                 [] { g_cookieSecretMade = RAND_bytes(g_cookieSecret, sizeof(g_cookieSecret)) == 1; });
  return g_cookieSecretMade;
}

// The cookie covers the session handle and the ClientHello's source address and port, so a cookie
// fetched from one port of the sender's host is no good on another.
bool cookieFor(SSL* ssl, unsigned char* out, unsigned int* length) {
  if (!cookieSecret()) return false;
  auto* handle = static_cast<uint64_t*>(SSL_get_ex_data(ssl, DtlsContext::handleIndex()));
  if (!handle) return false;
  unsigned char input[sizeof(uint64_t) + PeerAddress::kMaxBytes];
  std::memcpy(input, handle, sizeof(uint64_t));
  PeerAddress source;
  if (BIO_ADDR* peer = BIO_ADDR_new()) {
    if (BIO_dgram_get_peer(SSL_get_rbio(ssl), peer) > 0) source.assign(peer);
    BIO_ADDR_free(peer);
  }
  // An IPv4 source gives 8 + 8 = 16 input bytes, an IPv6 one 8 + 20 = 28. When the BIO reports no
  // peer, the source stays empty and only the 8 handle bytes are covered.
  size_t inputLength = sizeof(uint64_t) + source.bytes(input + sizeof(uint64_t));
  return HMAC(EVP_sha256(), g_cookieSecret, sizeof(g_cookieSecret), input, inputLength, out, length) !=
         nullptr;
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

}  // namespace

int DtlsContext::handleIndex() {
  static int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

int DtlsContext::generateCookie(SSL* ssl, unsigned char* cookie, unsigned int* length) {
  // DTLS1_COOKIE_LENGTH (255) is the room OpenSSL gives; SHA-256 needs 32.
  return cookieFor(ssl, cookie, length) ? 1 : 0;
}

int DtlsContext::verifyCookie(SSL* ssl, const unsigned char* cookie, unsigned int length) {
  unsigned char expected[EVP_MAX_MD_SIZE];
  unsigned int expectedLength = 0;
  // The lengths must match first because the compare reads that many bytes from both buffers.
  // CRYPTO_memcmp takes the same time wherever the first difference lies.
  if (!cookieFor(ssl, expected, &expectedLength) || length != expectedLength) return 0;
  return CRYPTO_memcmp(expected, cookie, length) == 0 ? 1 : 0;
}

DtlsContext* DtlsContext::create() {
  std::unique_ptr<DtlsContext> context(new DtlsContext());
  context->ctx_ = SSL_CTX_new(DTLS_server_method());
  if (!context->ctx_) {
    logOpensslErrors(kLogError, "SSL_CTX_new failed");
    return nullptr;
  }
  SSL_CTX* ctx = context->ctx_;
  SSL_CTX_set_min_proto_version(ctx, DTLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_COOKIE_EXCHANGE | SSL_OP_NO_QUERY_MTU | SSL_OP_NO_RENEGOTIATION);
  // AEAD suites only, so the smallest valid protected record is known (see DtlsRecordFilter).
  if (SSL_CTX_set_cipher_list(ctx,
                              "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
                              "ECDHE-ECDSA-CHACHA20-POLY1305") != 1) {
    logOpensslErrors(kLogError, "cipher list refused");
    return nullptr;
  }
  SSL_CTX_set_cookie_generate_cb(ctx, &DtlsContext::generateCookie);
  SSL_CTX_set_cookie_verify_cb(ctx, &DtlsContext::verifyCookie);
  // Senders are not asked for a certificate: the signalling exchanges no fingerprint to check.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  // ctx_ must be set by now, as makeIdentity() installs the key pair into it. On failure the
  // unique_ptr frees the half-built context.
  if (!context->makeIdentity()) return nullptr;
  return context.release();
}

// Drops one reference: SSL objects made from the context hold their own. Null, left when
// SSL_CTX_new failed, is accepted.
DtlsContext::~DtlsContext() { SSL_CTX_free(ctx_); }

// Makes a P-256 key, which suits the ECDSA-only cipher list, and a certificate signed with that
// same key. Once ok is false the remaining checked steps are skipped, and the queued OpenSSL
// errors are logged at the end.
bool DtlsContext::makeIdentity() {
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_EC_gen("P-256"));
  std::unique_ptr<X509, X509Free> cert(X509_new());
  if (!key || !cert) {
    logOpensslErrors(kLogError, "key generation failed");
    return false;
  }
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof(serial)) != 1) return false;
  // Clearing the top bit (0xff becomes 0x7f) lets the serial encode as a positive ASN.1 integer in
  // at most 16 bytes, without an extra leading zero.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof(serial), nullptr);
  bool ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr;
  BN_free(bn);
  // X.509 versions are stored counting from zero, so 2 means v3.
  X509_set_version(cert.get(), 2);
  // Valid from a day back so a sender whose clock runs a little behind still accepts it.
  ok = ok && X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600) &&
       X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                        reinterpret_cast<const unsigned char*>("ovix-receiver"), -1, -1, 0);
  ok = ok && X509_set_issuer_name(cert.get(), name) && X509_set_pubkey(cert.get(), key.get()) &&
       X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
  ok = ok && SSL_CTX_use_certificate(ctx_, cert.get()) == 1 && SSL_CTX_use_PrivateKey(ctx_, key.get()) == 1 &&
       SSL_CTX_check_private_key(ctx_) == 1;
  if (!ok) logOpensslErrors(kLogError, "certificate generation failed");
  return ok;
}

bool DtlsContext::useCertificate(const char* certificatePem, const char* keyPem) {
  if (!certificatePem || !keyPem) return false;
  // With -1 OpenSSL measures the text by strlen, so both texts must end in NUL. The BIOs borrow
  // the text, which has to stay valid until the PEM reads below are done.
  std::unique_ptr<BIO, BioFree> certBio(BIO_new_mem_buf(certificatePem, -1));
  std::unique_ptr<BIO, BioFree> keyBio(BIO_new_mem_buf(keyPem, -1));
  if (!certBio || !keyBio) return false;
  std::unique_ptr<X509, X509Free> cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
  std::unique_ptr<EVP_PKEY, PkeyFree> key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  // Checked first so a mismatched pair leaves the working identity in place.
  bool ok = cert && key && X509_check_private_key(cert.get(), key.get()) == 1 &&
            SSL_CTX_use_certificate(ctx_, cert.get()) == 1 && SSL_CTX_use_PrivateKey(ctx_, key.get()) == 1 &&
            SSL_CTX_check_private_key(ctx_) == 1;
  if (!ok) logOpensslErrors(kLogError, "certificate not usable");
  return ok;
}

}  // namespace ovix_dtls
