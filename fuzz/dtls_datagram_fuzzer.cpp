// Datagrams a DTLS media socket hands to the DTLS library, before, during and after the
// handshake. The first byte chooses: bit 0, a session that completed a handshake with an
// in-memory OpenSSL client (record input, decrypted in place); otherwise bit 1, a session whose
// handshake that client opened with a cookie round and left there, fed from the client's
// address (bit 2 clear) or another port of its host (bit 2 set); otherwise a fresh session.
#include <arpa/inet.h>
#include <netinet/in.h>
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

sockaddr_in fromPort(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}
const sockaddr_in kClient = fromPort(40000);
const sockaddr_in kOtherPort = fromPort(40002);

void setSource(uint64_t handle, const sockaddr_in& address) {
  dtls_set_peer_address(handle, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
}

// Runs a handshake from kClient through memory BIOs, to the end or, with untilBound, until the
// cookie round is over and the server's handshake is under way; the server session's handle, 0
// on failure.
uint64_t clientHandshake(bool untilBound) {
  uint64_t handle = 0;
  if (dtls_create_session(&toClient, nullptr, &handle) != DTLS_OK) return 0;
  setSource(handle, kClient);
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
  bool bound = false;
  for (int round = 0; round < 20 && !dtls_is_handshake_done(handle) && !(untilBound && bound); ++round) {
    SSL_do_handshake(client);
    char buffer[4096];
    int n;
    while ((n = BIO_read(out, buffer, sizeof(buffer))) > 0)
      bound |= dtls_do_handshake(handle, reinterpret_cast<uint8_t*>(buffer), static_cast<uint32_t>(n)) ==
               DTLS_HANDSHAKING;
    while (!g_toClient.empty()) {
      BIO_write(in, g_toClient.front().data(), static_cast<int>(g_toClient.front().size()));
      g_toClient.pop_front();
      SSL_do_handshake(client);
    }
  }
  SSL_free(client);
  SSL_CTX_free(ctx);
  ERR_clear_error();
  g_toClient.clear();
  const bool ok = untilBound ? bound && !dtls_is_handshake_done(handle) : dtls_is_handshake_done(handle) != 0;
  if (!ok) dtls_destroy_session(handle);
  return ok ? handle : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = dtls_init_ctx(1, quiet) == DTLS_OK;
  static const uint64_t established = ready ? clientHandshake(false) : 0;
  FUZZ_CHECK(ready && established != 0);
  if (size < 1) return 0;
  std::vector<uint8_t> datagram(data + 1, data + size);
  if (data[0] & 1) {
    const int n = dtls_read(established, datagram.data(), static_cast<uint32_t>(datagram.size()));
    FUZZ_CHECK(n <= static_cast<int>(datagram.size()));
    if (n > 0) (void)TouchBytes(datagram.data(), static_cast<size_t>(n));
  } else if (data[0] & 2) {
    // A fresh bound session per input, so no input leaves state for the next.
    const uint64_t bound = clientHandshake(true);
    FUZZ_CHECK(bound != 0);
    const bool otherPort = (data[0] & 4) != 0;
    setSource(bound, otherPort ? kOtherPort : kClient);
    const size_t sentBefore = g_toClient.size();
    const int result = dtls_do_handshake(bound, datagram.data(), static_cast<uint32_t>(datagram.size()));
    // Another port is refused while the handshake is fresh; at most a cookie round goes there.
    if (otherPort && !datagram.empty()) {
      FUZZ_CHECK(result == DTLS_ERR_BUSY && g_toClient.size() <= sentBefore + 1);
      if (g_toClient.size() > sentBefore) {
        const std::string& answer = g_toClient.back();
        FUZZ_CHECK(answer.size() > 13 && static_cast<uint8_t>(answer[13]) == 3);
      }
    }
    dtls_do_handshake(bound, nullptr, 0);
    dtls_destroy_session(bound);
  } else {
    uint64_t fresh = 0;
    FUZZ_CHECK(dtls_create_session(&toClient, nullptr, &fresh) == DTLS_OK);
    setSource(fresh, kClient);
    dtls_do_handshake(fresh, datagram.data(), static_cast<uint32_t>(datagram.size()));
    dtls_do_handshake(fresh, nullptr, 0);
    dtls_destroy_session(fresh);
  }
  g_toClient.clear();
  return 0;
}
