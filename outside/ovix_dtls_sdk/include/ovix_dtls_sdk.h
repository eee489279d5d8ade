#pragma once
// The DTLS library the engine binds at run time: a DTLS 1.2 server whose records go in and out
// through the caller, one datagram at a time. It starts no thread and calls back only from
// inside the calls below.
#include <stdint.h>

#if defined(OVIX_DTLS_SDK_BUILDING)
#define OVIX_DTLS_API __attribute__((visibility("default")))
#else
#define OVIX_DTLS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Levels handed to the log callback: 1 debug, 2 info, 3 warning, 4 error.
typedef int (*dtls_log_callback)(int level, const char* tag, const char* text);
// Puts one datagram on the wire; answers the bytes sent or -1.
typedef int (*dtls_send_callback)(const uint8_t* data, int length, void* user);

struct sockaddr;

enum {
  // From dtls_do_handshake: a handshake with the datagram's source is under way; call again
  // without data (every few tens of milliseconds) to drive its retransmissions.
  DTLS_HANDSHAKING = 1,
  DTLS_OK = 0,
  DTLS_ERR_GENERIC = -1,
  DTLS_ERR_NOT_INITIALISED = -2,
  DTLS_ERR_BAD_HANDLE = -3,
  DTLS_ERR_BAD_ARGUMENT = -4,
  DTLS_ERR_NO_MEMORY = -5,
  DTLS_ERR_HANDSHAKE = -6,
  DTLS_ERR_RECORD = -7,
  DTLS_ERR_CLOSED = -8,
  DTLS_ERR_UNSUPPORTED = -9,
  DTLS_ERR_CERTIFICATE = -10,
  // The handshake is bound to another source, or another source has waited longer.
  DTLS_ERR_BUSY = -11,
};

OVIX_DTLS_API const char* dtls_get_version_string(void);
OVIX_DTLS_API const char* dtls_get_error_string(int error);
// mode 1: server. Makes the context with a key and certificate generated for this run.
OVIX_DTLS_API int dtls_init_ctx(int mode, dtls_log_callback log);
OVIX_DTLS_API void dtls_fini_ctx(void);
// Replaces the generated identity with PEM texts of a certificate and its private key.
OVIX_DTLS_API int dtls_ctx_use_certificate(const char* certificate_pem, const char* key_pem);
OVIX_DTLS_API int dtls_create_session(dtls_send_callback send, void* user, uint64_t* handle);
OVIX_DTLS_API void dtls_destroy_session(uint64_t handle);
// The server never opens a handshake: answers DTLS_ERR_UNSUPPORTED.
OVIX_DTLS_API int dtls_start_handshake(uint64_t handle);
// Where the datagrams fed next come from (a sockaddr_in or sockaddr_in6), until said again. The
// cookie covers this address and port, and a ClientHello that returns a valid cookie binds the
// handshake to it until the handshake completes or fails. While another source that returned
// its cookie keeps asking, the handshake times out once it has run 3 s (the environment's
// OVIX_DTLS_HANDSHAKE_TIMEOUT_MS in milliseconds instead), and the source that has waited
// longest is served next, each in turn for as long. A host that never calls it is served as one
// peer. Handshake replies belong to the datagram's source; retransmissions and records of an
// established session to the source of the handshake.
OVIX_DTLS_API int dtls_set_peer_address(uint64_t handle, const struct sockaddr* address, uint32_t length);
// Feeds one datagram of the peer's handshake. Called with no data (null or length 0) it
// retransmits the last flight when its timer has run out, so the caller drives the timers.
// Answers DTLS_HANDSHAKING while a handshake is under way, DTLS_OK when none is (listening for
// a ClientHello, or done), DTLS_ERR_BUSY for a datagram from another source than the one
// served (a ClientHello from it gets a cookie round), and DTLS_ERR_HANDSHAKE when the handshake
// failed or timed out. After a failure, a timeout or the peer's close the session listens again
// for a new handshake.
OVIX_DTLS_API int dtls_do_handshake(uint64_t handle, const uint8_t* data, uint32_t length);
OVIX_DTLS_API int dtls_is_handshake_done(uint64_t handle);
// Decrypts one datagram in place: > 0 plaintext bytes at the start of buffer, 0 nothing to
// deliver, < 0 an error code.
OVIX_DTLS_API int dtls_read(uint64_t handle, uint8_t* buffer, uint32_t length);
OVIX_DTLS_API int dtls_write(uint64_t handle, const uint8_t* data, uint32_t length);

#ifdef __cplusplus
}
#endif
