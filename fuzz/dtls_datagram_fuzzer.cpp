// Datagrams a DTLS media socket hands to the DTLS library, before, during and after the
// handshake, from in-memory OpenSSL clients on ports of the sender's host. The first byte
// chooses:
// - bit 3: the gate between ports. Every further byte is one step: bits 0-1 the client's port,
//   bits 2-4 its action (its next flight, a replay of its last, a fresh ClientHello of a client
//   that started over, its ClientHello without the cookie, or a timer call), bits 5-7 how long
//   passes first on the library's clock.
// - otherwise bit 0: record input to a session whose handshake completed, decrypted in place;
// - otherwise bit 1: a session whose handshake the client opened with a cookie round and left
//   there, fed from the client's port (bit 2 clear) or another port of its host (bit 2 set);
// - otherwise a fresh session.
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "memory_host.h"
#include "ovix_dtls_sdk.h"

namespace {

using namespace std::chrono_literals;
using dtls_test::MemoryHost;

int quiet(int, const char*, const char*) { return 0; }

bool isHelloVerifyRequest(const std::string& datagram) {
  return datagram.size() > 13 && static_cast<uint8_t>(datagram[0]) == 22 &&
         static_cast<uint8_t>(datagram[13]) == 3;
}

// A port not served is refused; at most a cookie round goes to it.
void checkRefusal(int result, const MemoryHost& host) {
  if (result != DTLS_ERR_BUSY) return;
  FUZZ_CHECK(host.lastSent().size() <= 1);
  if (!host.lastSent().empty()) FUZZ_CHECK(isHelloVerifyRequest(host.lastSent().front()));
}

// Enough for several handshakes and turns; longer inputs only run slower.
constexpr size_t kMaxSteps = 48;
// Around the handshake bound of 3 s and the retry gaps of a client; no wait twice as often.
const std::chrono::milliseconds kWaits[8] = {0ms, 0ms, 10ms, 100ms, 500ms, 1000ms, 2000ms, 4000ms};

void gate(const uint8_t* steps, size_t count) {
  MemoryHost host;
  FUZZ_CHECK(host.ready());
  for (size_t i = 0; i < count && i < kMaxSteps; ++i) {
    const int port = steps[i] & 3;
    host.advance(kWaits[steps[i] >> 5]);
    int result = DTLS_OK;
    switch ((steps[i] >> 2) & 7) {
      case 0:
      case 1:
      case 2:
        result = host.nextFlight(port);
        break;
      case 3:
        result = host.replay(port);
        break;
      case 4:
        result = host.startOver(port);
        break;
      case 5:
        result = host.helloWithoutCookie(port);
        break;
      default:
        host.timer();
        break;
    }
    checkRefusal(result, host);
  }
  // Only the session's own handshake can finish on a client, and then its records go through.
  int done = 0;
  for (int port = 0; port < MemoryHost::kPorts; ++port) {
    if (!host.clientDone(port)) continue;
    ++done;
    FUZZ_CHECK(dtls_is_handshake_done(host.handle()));
    const std::string record = host.seal(port, "media");
    std::vector<uint8_t> buffer(record.begin(), record.end());
    FUZZ_CHECK(dtls_read(host.handle(), buffer.data(), static_cast<uint32_t>(buffer.size())) == 5);
    FUZZ_CHECK(std::string(buffer.begin(), buffer.begin() + 5) == "media");
  }
  FUZZ_CHECK(done <= 1);
}

MemoryHost* establishedHost() {
  static MemoryHost* const host = [] {
    auto* made = new MemoryHost;
    for (int i = 0; i < 10 && !made->clientDone(0); ++i) made->nextFlight(0);
    return made;
  }();
  return host;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The library's retransmission timer runs on the wall clock inside OpenSSL; it must not fire
  // within an input, so that a finding replays.
  setenv("OVIX_DTLS_INITIAL_TIMEOUT_MS", "60000", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = dtls_init_ctx(1, quiet) == DTLS_OK;
  FUZZ_CHECK(ready);
  if (size < 1) return 0;
  if (data[0] & 8) {
    gate(data + 1, size - 1);
    return 0;
  }
  std::vector<uint8_t> datagram(data + 1, data + size);
  if (data[0] & 1) {
    // Made once and kept: its handshake is the slow part.
    MemoryHost* host = establishedHost();
    FUZZ_CHECK(host->clientDone(0) && dtls_is_handshake_done(host->handle()));
    const int n = dtls_read(host->handle(), datagram.data(), static_cast<uint32_t>(datagram.size()));
    FUZZ_CHECK(n <= static_cast<int>(datagram.size()));
    if (n > 0) (void)TouchBytes(datagram.data(), static_cast<size_t>(n));
    return 0;
  }
  const std::string bytes(datagram.begin(), datagram.end());
  MemoryHost host;
  FUZZ_CHECK(host.ready());
  if (data[0] & 2) {
    // A fresh bound session per input, so no input leaves state for the next.
    FUZZ_CHECK(host.nextFlight(0) == DTLS_OK && host.nextFlight(0) == DTLS_HANDSHAKING);
    const bool otherPort = (data[0] & 4) != 0;
    const int result = host.feed(otherPort ? 1 : 0, bytes);
    // Another port is refused while the handshake is fresh.
    if (otherPort && !bytes.empty()) FUZZ_CHECK(result == DTLS_ERR_BUSY);
    checkRefusal(result, host);
  } else {
    host.feed(0, bytes);
  }
  host.timer();
  return 0;
}
