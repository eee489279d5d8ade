// Datagrams a DTLS media socket hands to the DTLS library, before and after the handshake.
// The first byte chooses: a fresh server session (handshake input), or one that completed a
// handshake with an in-memory OpenSSL client (record input, decrypted in place).
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "ovix_dtls_sdk.h"

namespace {

// What the server sent, datagram by datagram.
std::deque<std::string> g_toClient;

int toClient(const uint8_t* data, int length, void*) {
  g_toClient.emplace_back(reinterpret_cast<const char*>(data), length);
  return length;
}

int quiet(int, const char*, const char*) { return 0; }

// Runs a full handshake through memory BIOs; the server session's handle, 0 on failure.
uint64_t establishedSession() {
  uint64_t handle = 0;
  if (dtls_create_session(&toClient, nullptr, &handle) != DTLS_OK) return 0;
  SSL_CTX* ctx = SSL_CTX_new(DTLS_client_method());
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  SSL* client = SSL_new(ctx);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  BIO_set_mem_eof_return(in, -1);
  SSL_set_bio(client, in, out);
  SSL_set_mtu(client, 1200);
  SSL_set_options(client, SSL_OP_NO_QUERY_MTU);
  SSL_set_connect_state(client);
  for (int round = 0; round < 20 && !dtls_is_handshake_done(handle); ++round) {
    SSL_do_handshake(client);
    char buffer[4096];
    int n;
    while ((n = BIO_read(out, buffer, sizeof(buffer))) > 0)
      dtls_do_handshake(handle, reinterpret_cast<uint8_t*>(buffer), static_cast<uint32_t>(n));
    while (!g_toClient.empty()) {
      BIO_write(in, g_toClient.front().data(), static_cast<int>(g_toClient.front().size()));
      g_toClient.pop_front();
      SSL_do_handshake(client);
    }
  }
  SSL_free(client);
  SSL_CTX_free(ctx);
  ERR_clear_error();
  return dtls_is_handshake_done(handle) ? handle : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = dtls_init_ctx(1, quiet) == DTLS_OK;
  static const uint64_t established = ready ? establishedSession() : 0;
  FUZZ_CHECK(ready && established != 0);
  if (size < 1) return 0;
  std::vector<uint8_t> datagram(data + 1, data + size);
  if (data[0] & 1) {
    const int n = dtls_read(established, datagram.data(), static_cast<uint32_t>(datagram.size()));
    FUZZ_CHECK(n <= static_cast<int>(datagram.size()));
    if (n > 0) (void)TouchBytes(datagram.data(), static_cast<size_t>(n));
  } else {
    uint64_t fresh = 0;
    FUZZ_CHECK(dtls_create_session(&toClient, nullptr, &fresh) == DTLS_OK);
    dtls_do_handshake(fresh, datagram.data(), static_cast<uint32_t>(datagram.size()));
    dtls_do_handshake(fresh, nullptr, 0);
    dtls_destroy_session(fresh);
  }
  g_toClient.clear();
  return 0;
}
