/* C interface of the dongle connection server: a UDP server on port 8165 that pairs with
 * wireless cast dongles and relays their cast and key requests to the host. */
#ifndef OVIX_CONN_SERVER_H
#define OVIX_CONN_SERVER_H

#include <stdarg.h>
#include <stddef.h>

#define OVIX_CONN_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Every text field is NUL-terminated inside its array; the library never reads past the field. */

typedef struct OvixConnReceiverInfo {
  int maxSessions;       /* connected dongles allowed at once; 0 or less: no limit */
  int keepaliveInterval; /* seconds between keep-alive checks (below 1 counts as 1) */
  int keepaliveProbes;   /* silent intervals tolerated */
  int remoteFt;
  char receiverVersion[64];
  char receiverModel[64];
  char boxName[128];
} OvixConnReceiverInfo;

typedef struct OvixConnPairInfo {
  char ssid[64];
  char password[64];
  char receiverIp[64];
  int localAp;
  int wpaMode; /* -1: not sent */
  int ft;
  int dpRes; /* -1: not sent */
  int ssidHidden;
  int dhcp; /* non-zero: ip, mask and gw are not sent */
  char ip[64];
  char mask[64];
  char gw[64];
} OvixConnPairInfo;

typedef struct OvixConnUpdatePackInfo {
  char tavoFirmVer[64];
  char tavoSoftVer[64];
  char fileUrl[256];
  char fileMd5[64];
  int tavoModel; /* matched against the dongle's "hardware" */
} OvixConnUpdatePackInfo;

typedef struct OvixConnCastTarget {
  int receiverPort;
  char receiverIp[64];
} OvixConnCastTarget;

/* Valid until onDisconnect for the session has returned, or until UninitOvixConnect. */
typedef struct OvixConnSenderInfo {
  int ft;
  char deviceId[64];
  char model[64];
  char version[64];
  char senderIp[64];
  int hardware;
} OvixConnSenderInfo;

/* Called on the server's loop thread; a null entry is skipped. A callback must return promptly
 * and must not call UninitOvixConnect. */
typedef struct OvixConnCallbacks {
  void (*onConnect)(int sessionId, const OvixConnSenderInfo* sender);
  void (*onKeepaliveTimeout)(int sessionId, int missedCount);
  /* reason: 0 the dongle disconnected, -3 keep-alive timeout, -9 the dongle fell silent */
  void (*onDisconnect)(int sessionId, int reason);
  void (*onStartCastRsp)(int sessionId, int code);
  void (*onEndCastRsp)(int sessionId, int code);
  void (*onCustomKeyEvent)(int sessionId, int keyType, int eventType);
} OvixConnCallbacks;

/* Receives the unformatted format text and its arguments, valid only during the call. */
typedef void (*OvixConnLogFun)(unsigned level, const char* format, va_list args);

/* Returns 0 when UDP port 8165 is bound, -1 otherwise (null receiver info or callbacks, a socket
 * failure, or a server that is already initialised). Either update package may be null. */
OVIX_CONN_API int InitOvixConnect(const OvixConnReceiverInfo* receiverInfo, const OvixConnPairInfo* pairInfo,
                                  const OvixConnUpdatePackInfo* updatePack,
                                  const OvixConnCallbacks* callbacks,
                                  const OvixConnUpdatePackInfo* updatePack2);
OVIX_CONN_API void UninitOvixConnect(void);

/* These return at once; their effect follows on the loop thread in call order. */
OVIX_CONN_API void RequestStartCast(const OvixConnCastTarget* target, int sessionId);
OVIX_CONN_API void RequestEndStartCast(const OvixConnCastTarget* target, int sessionId);
OVIX_CONN_API void OvixConnResetReceiverName(const char* name);
OVIX_CONN_API int OvixConnResetTavoPairInfo(const OvixConnPairInfo* pairInfo);
OVIX_CONN_API int OvixConnResetTavoUpdatePackInfo(const OvixConnUpdatePackInfo* updatePack);

/* Call before InitOvixConnect or while stopped; a null function is ignored. */
OVIX_CONN_API void SetOvixConnServerLogFun(OvixConnLogFun fn);

#ifdef __cplusplus
}
#define OVIX_CONN_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define OVIX_CONN_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* The host was built against these layouts. */
OVIX_CONN_STATIC_ASSERT(sizeof(OvixConnReceiverInfo) == 272, "OvixConnReceiverInfo layout");
OVIX_CONN_STATIC_ASSERT(offsetof(OvixConnReceiverInfo, receiverVersion) == 16, "OvixConnReceiverInfo layout");
OVIX_CONN_STATIC_ASSERT(offsetof(OvixConnReceiverInfo, receiverModel) == 80, "OvixConnReceiverInfo layout");
OVIX_CONN_STATIC_ASSERT(offsetof(OvixConnReceiverInfo, boxName) == 144, "OvixConnReceiverInfo layout");
OVIX_CONN_STATIC_ASSERT(sizeof(OvixConnPairInfo) == 408, "OvixConnPairInfo layout");
OVIX_CONN_STATIC_ASSERT(offsetof(OvixConnPairInfo, receiverIp) == 128, "OvixConnPairInfo layout");
OVIX_CONN_STATIC_ASSERT(offsetof(OvixConnPairInfo, localAp) == 192, "OvixConnPairInfo layout");
OVIX_CONN_STATIC_ASSERT(offsetof(OvixConnPairInfo, dhcp) == 212, "OvixConnPairInfo layout");
OVIX_CONN_STATIC_ASSERT(offsetof(OvixConnPairInfo, ip) == 216, "OvixConnPairInfo layout");
OVIX_CONN_STATIC_ASSERT(offsetof(OvixConnPairInfo, mask) == 280, "OvixConnPairInfo layout");
OVIX_CONN_STATIC_ASSERT(offsetof(OvixConnPairInfo, gw) == 344, "OvixConnPairInfo layout");
OVIX_CONN_STATIC_ASSERT(sizeof(OvixConnUpdatePackInfo) == 452, "OvixConnUpdatePackInfo layout");
OVIX_CONN_STATIC_ASSERT(offsetof(OvixConnUpdatePackInfo, fileUrl) == 128, "OvixConnUpdatePackInfo layout");
OVIX_CONN_STATIC_ASSERT(offsetof(OvixConnUpdatePackInfo, fileMd5) == 384, "OvixConnUpdatePackInfo layout");
OVIX_CONN_STATIC_ASSERT(offsetof(OvixConnUpdatePackInfo, tavoModel) == 448, "OvixConnUpdatePackInfo layout");
OVIX_CONN_STATIC_ASSERT(sizeof(OvixConnCastTarget) == 68, "OvixConnCastTarget layout");
OVIX_CONN_STATIC_ASSERT(offsetof(OvixConnCastTarget, receiverIp) == 4, "OvixConnCastTarget layout");
OVIX_CONN_STATIC_ASSERT(sizeof(OvixConnSenderInfo) == 264, "OvixConnSenderInfo layout");
OVIX_CONN_STATIC_ASSERT(offsetof(OvixConnSenderInfo, deviceId) == 4, "OvixConnSenderInfo layout");
OVIX_CONN_STATIC_ASSERT(offsetof(OvixConnSenderInfo, model) == 68, "OvixConnSenderInfo layout");
OVIX_CONN_STATIC_ASSERT(offsetof(OvixConnSenderInfo, version) == 132, "OvixConnSenderInfo layout");
OVIX_CONN_STATIC_ASSERT(offsetof(OvixConnSenderInfo, senderIp) == 196, "OvixConnSenderInfo layout");
OVIX_CONN_STATIC_ASSERT(offsetof(OvixConnSenderInfo, hardware) == 260, "OvixConnSenderInfo layout");
OVIX_CONN_STATIC_ASSERT(sizeof(OvixConnCallbacks) == 6 * sizeof(void (*)(void)), "OvixConnCallbacks layout");

#undef OVIX_CONN_STATIC_ASSERT

#endif /* OVIX_CONN_SERVER_H */
