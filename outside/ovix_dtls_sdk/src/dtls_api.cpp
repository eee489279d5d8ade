// The library's C entry points. Sessions are named by handles so a stale handle from the host
// is refused instead of touching freed memory.
#include <openssl/opensslv.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "dtls_context.h"
#include "dtls_datagram_bio.h"
#include "dtls_log.h"
#include "dtls_session.h"
#include "ovix_dtls_sdk.h"

using ovix_dtls::DtlsContext;
using ovix_dtls::DtlsSession;

namespace {

struct Library {
  std::mutex lock;
  std::unique_ptr<DtlsContext> context;
  std::map<uint64_t, std::unique_ptr<DtlsSession>> sessions;
  uint64_t nextHandle = 1;
};

Library& library() {
  // The host ends the context before it unloads the library, so this outlives every session.
  static Library lib;
  return lib;
}

// Each session is used by one host thread; the registry lock only guards the lookup.
DtlsSession* find(uint64_t handle) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.lock);
  auto it = lib.sessions.find(handle);
  return it == lib.sessions.end() ? nullptr : it->second.get();
}

// OpenSSL frees itself from an exit handler; ours is registered after it, so it runs first and
// the context is gone before OpenSSL is. A host that ends the context later finds nothing left.
void finishAtExit() { dtls_fini_ctx(); }

}  // namespace

extern "C" {

const char* dtls_get_version_string(void) {
  static char text[96];
  static std::once_flag once;
  std::call_once(once,
                 [] { std::snprintf(text, sizeof(text), "ovix_dtls_sdk 1.0 (%s)", OPENSSL_VERSION_TEXT); });
  return text;
}

const char* dtls_get_error_string(int error) {
  switch (error) {
    case DTLS_OK:
      return "success";
    case DTLS_ERR_GENERIC:
      return "operation failed";
    case DTLS_ERR_NOT_INITIALISED:
      return "context not initialised";
    case DTLS_ERR_BAD_HANDLE:
      return "unknown session handle";
    case DTLS_ERR_BAD_ARGUMENT:
      return "invalid argument";
    case DTLS_ERR_NO_MEMORY:
      return "out of memory";
    case DTLS_ERR_HANDSHAKE:
      return "handshake not complete or failed";
    case DTLS_ERR_RECORD:
      return "record could not be decrypted";
    case DTLS_ERR_CLOSED:
      return "session closed by the peer";
    case DTLS_ERR_UNSUPPORTED:
      return "not supported in server mode";
    case DTLS_ERR_CERTIFICATE:
      return "certificate or key not usable";
    case DTLS_ERR_BUSY:
      return "a handshake with another port is under way";
    case DTLS_HANDSHAKING:
      return "handshake under way";
    default:
      return nullptr;
  }
}

int dtls_init_ctx(int mode, dtls_log_callback log) {
  if (mode != 1) return DTLS_ERR_UNSUPPORTED;
  ovix_dtls::setLogCallback(log);
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.lock);
  if (lib.context) return DTLS_OK;
  lib.context.reset(DtlsContext::create());
  if (!lib.context) return DTLS_ERR_GENERIC;
  static std::once_flag atExit;
  std::call_once(atExit, [] { std::atexit(&finishAtExit); });
  ovix_dtls::logLine(ovix_dtls::kLogInfo, "%s ready, certificate generated for this run",
                     dtls_get_version_string());
  return DTLS_OK;
}

void dtls_fini_ctx(void) {
  Library& lib = library();
  {
    std::lock_guard<std::mutex> guard(lib.lock);
    lib.sessions.clear();
    lib.context.reset();
  }
  ovix_dtls::DatagramBio::releaseMethod();
  ovix_dtls::setLogCallback(nullptr);
}

int dtls_ctx_use_certificate(const char* certificate_pem, const char* key_pem) {
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.lock);
  if (!lib.context) return DTLS_ERR_NOT_INITIALISED;
  return lib.context->useCertificate(certificate_pem, key_pem) ? DTLS_OK : DTLS_ERR_CERTIFICATE;
}

int dtls_create_session(dtls_send_callback send, void* user, uint64_t* handle) {
  if (!send || !handle) return DTLS_ERR_BAD_ARGUMENT;
  Library& lib = library();
  std::lock_guard<std::mutex> guard(lib.lock);
  if (!lib.context) return DTLS_ERR_NOT_INITIALISED;
  uint64_t id = lib.nextHandle++;
  std::unique_ptr<DtlsSession> session(DtlsSession::create(lib.context->ctx(), id, send, user));
  if (!session) return DTLS_ERR_NO_MEMORY;
  lib.sessions.emplace(id, std::move(session));
  *handle = id;
  return DTLS_OK;
}

void dtls_destroy_session(uint64_t handle) {
  std::unique_ptr<DtlsSession> gone;
  Library& lib = library();
  {
    std::lock_guard<std::mutex> guard(lib.lock);
    auto it = lib.sessions.find(handle);
    if (it == lib.sessions.end()) return;
    gone = std::move(it->second);
    gone->notifyOnClose();
    lib.sessions.erase(it);
  }
  // Its close_notify goes out through the host's callback, outside the registry lock.
}

int dtls_start_handshake(uint64_t handle) {
  return find(handle) ? DTLS_ERR_UNSUPPORTED : DTLS_ERR_BAD_HANDLE;
}

int dtls_set_peer_address(uint64_t handle, const struct sockaddr* address, uint32_t length) {
  DtlsSession* session = find(handle);
  return session ? session->setSource(address, length) : DTLS_ERR_BAD_HANDLE;
}

int dtls_do_handshake(uint64_t handle, const uint8_t* data, uint32_t length) {
  DtlsSession* session = find(handle);
  return session ? session->doHandshake(data, length) : DTLS_ERR_BAD_HANDLE;
}

int dtls_is_handshake_done(uint64_t handle) {
  DtlsSession* session = find(handle);
  return session && session->handshakeDone() ? 1 : 0;
}

int dtls_read(uint64_t handle, uint8_t* buffer, uint32_t length) {
  DtlsSession* session = find(handle);
  return session ? session->read(buffer, length) : DTLS_ERR_BAD_HANDLE;
}

int dtls_write(uint64_t handle, const uint8_t* data, uint32_t length) {
  DtlsSession* session = find(handle);
  return session ? session->write(data, length) : DTLS_ERR_BAD_HANDLE;
}

}  // extern "C"
