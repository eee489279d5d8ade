// A host that ends the DTLS context from a static destructor, as the engine does at process
// exit: OpenSSL's own exit handler has run by then. The process must end cleanly (exit 0).
#include <cstdio>
#include <cstdlib>

#include "ovix_dtls_sdk.h"

namespace {

struct HostAtExit {
  ~HostAtExit() { dtls_fini_ctx(); }
};

int sink(const uint8_t*, int length, void*) { return length; }

}  // namespace

int main() {
  static HostAtExit host;  // destroyed after every exit handler registered later
  if (dtls_init_ctx(1, nullptr) != DTLS_OK) return 1;
  uint64_t handle = 0;
  if (dtls_create_session(&sink, nullptr, &handle) != DTLS_OK) return 1;
  std::puts("1 passed, 0 failed");
  return 0;
}
