/* A stand-in for the outside DTLS library: every entry point the engine binds, with counters
 * the tests read. Built once complete and once without dtls_write. */
#include <stddef.h>
#include <stdint.h>

/* Keeps the symbol visible to dlsym even when the library is built with hidden visibility as the
   default. */
#define FAKE_EXPORT __attribute__((visibility("default")))

/* Both callback types must agree with the engine's own, because dlsym checks no signatures. */
typedef int (*DtlsLogCallback)(int level, const char* tag, const char* text);
typedef int (*DtlsSendCallback)(const uint8_t* data, int length, void* user);

/* These live in the library's own data, so they keep their values while any handle holds it
   mapped. The mode starts at -1 to tell "never initialised" from mode 0. */
static int g_initCalls;
static int g_initMode = -1;
static int g_initResult;
static int g_finiCalls;

FAKE_EXPORT int fake_dtls_init_calls(void) { return g_initCalls; }
FAKE_EXPORT int fake_dtls_init_mode(void) { return g_initMode; }
FAKE_EXPORT int fake_dtls_fini_calls(void) { return g_finiCalls; }
FAKE_EXPORT void fake_dtls_set_init_result(int result) { g_initResult = result; }

FAKE_EXPORT const char* dtls_get_version_string(void) { return "fake-dtls 1.0"; }
/* Only -7 has a text; other codes give NULL. */
FAKE_EXPORT const char* dtls_get_error_string(int error) { return error == -7 ? "fake error" : NULL; }

/* Logs before it returns, even when the preset result is a failure, so the callback must be usable
   during init. */
FAKE_EXPORT int dtls_init_ctx(int mode, DtlsLogCallback log) {
  ++g_initCalls;
  g_initMode = mode;
  if (log) {
    log(3, "fake", "warning line");
    log(4, "fake", "error line");
    /* Null tag and text exercise the callback's handling of missing strings. */
    log(1, NULL, NULL);
  }
  return g_initResult;
}

FAKE_EXPORT void dtls_fini_ctx(void) { ++g_finiCalls; }
FAKE_EXPORT int dtls_ctx_use_certificate(const char* certificate, const char* key) {
  return certificate && key ? 0 : -2;
}

/* Every session gets the same handle, 42, so sessions cannot be told apart here. */
FAKE_EXPORT int dtls_create_session(DtlsSendCallback send, void* user, uint64_t* handle) {
  (void)user;
  if (!send || !handle) return -7;
  *handle = 42;
  return 0;
}

FAKE_EXPORT void dtls_destroy_session(uint64_t handle) { (void)handle; }
FAKE_EXPORT int dtls_start_handshake(uint64_t handle) { return handle == 42 ? 0 : -7; }
FAKE_EXPORT int dtls_do_handshake(uint64_t handle, const uint8_t* data, uint32_t length) {
  (void)handle;
  (void)data;
  /* Hands the length back so that a caller can see its argument came through. */
  return (int)length;
}
FAKE_EXPORT int dtls_is_handshake_done(uint64_t handle) { return handle == 42; }
FAKE_EXPORT int dtls_read(uint64_t handle, uint8_t* buffer, uint32_t length) {
  (void)handle;
  (void)buffer;
  /* One less than asked, to differ from dtls_write; a length of 0 gives -1. */
  return (int)length - 1;
}
#ifndef FAKE_DTLS_WITHOUT_WRITE
/* Left out of the partial build, so that exactly one required name fails to resolve. */
FAKE_EXPORT int dtls_write(uint64_t handle, const uint8_t* data, uint32_t length) {
  (void)handle;
  (void)data;
  return (int)length;
}
#endif
