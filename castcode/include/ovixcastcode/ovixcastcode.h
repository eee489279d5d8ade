#ifndef OVIXCASTCODE_OVIXCASTCODE_H
#define OVIXCASTCODE_OVIXCASTCODE_H
/* Cast-code client: keeps a host informed of the receiver's cast code. */
#include <stddef.h>
#include <stdint.h>

#define OVIXCASTCODE_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Called on the thread inside CastCodeService_init with each new code, and with "" when the connection
 * closes. */
typedef void (*CastCodeChangedCallback)(const char* castCode);

/* Receives one formatted log message (at most 1023 bytes), valid only during the call. */
typedef void (*CastCodeTraceCallback)(const char* message);

/* Text fields are NUL-terminated inside their field and UTF-8.
   The record must stay in place until CastCodeService_init has returned: the
   callback field is read anew at every call. */
typedef struct CastCodeInitInfo {
  char deviceId[64];
  char ips[64];
  int32_t logLevel;
  char serverUri[1028];
  CastCodeChangedCallback onCastCodeChanged;
} CastCodeInitInfo;

/* Blocks, running the client on the calling thread, until CastCodeService_uninit.
   Returns -1 when the first connection cannot be set up, else 0. */
OVIXCASTCODE_API int32_t CastCodeService_init(const CastCodeInitInfo* info);

/* Ends a running CastCodeService_init from another thread; always 0. */
OVIXCASTCODE_API int32_t CastCodeService_uninit(void);

/* The code currently held, "" when none; valid until the next call or CastCodeService_uninit. */
OVIXCASTCODE_API const char* CastCodeService_get_castcode(void);

/* Null clears the trace function; allowed at any time. */
OVIXCASTCODE_API void SetCastCodeTraceCallback(CastCodeTraceCallback trace);

#ifdef __cplusplus
}
#define OVIXCASTCODE_STATIC_ASSERT static_assert
#else
#define OVIXCASTCODE_STATIC_ASSERT _Static_assert
#endif

/* Hosts build this record themselves, so its layout is part of the interface. */
OVIXCASTCODE_STATIC_ASSERT(offsetof(CastCodeInitInfo, deviceId) == 0, "deviceId offset");
OVIXCASTCODE_STATIC_ASSERT(offsetof(CastCodeInitInfo, ips) == 64, "ips offset");
OVIXCASTCODE_STATIC_ASSERT(offsetof(CastCodeInitInfo, logLevel) == 128, "logLevel offset");
OVIXCASTCODE_STATIC_ASSERT(offsetof(CastCodeInitInfo, serverUri) == 132, "serverUri offset");
OVIXCASTCODE_STATIC_ASSERT(offsetof(CastCodeInitInfo, onCastCodeChanged) == 1160, "onCastCodeChanged offset");
OVIXCASTCODE_STATIC_ASSERT(sizeof(CastCodeInitInfo) == 1168, "CastCodeInitInfo size");

#endif /* OVIXCASTCODE_OVIXCASTCODE_H */
