/* The C interface of the cast engine library ovixcast. */
#ifndef OVIXCAST_H
#define OVIXCAST_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(OVIXCAST_BUILDING)
/* Keeps the functions below visible to programs when the library is compiled with hidden symbols
   by default. Users of the header get an empty macro. */
#define OVIXCAST_API __attribute__((visibility("default")))
#else
#define OVIXCAST_API
#endif

/* Character arrays only, so there is no padding: 3 * 64 + 512 = 704 bytes. The host program prints
   the fields with %.64s, which stops at the field's end even if a NUL is absent. */
typedef struct OvixCastSessionInfo {
  char senderIp[64];
  char senderName[64];
  char senderMac[64];
  char extraInfo[512];
} OvixCastSessionInfo;

typedef struct OvixCastMediaStatistics {
  float kbpsRound;
  float kbps;
  float lostRateRound;
  float lostRate;
  int32_t absent;
} OvixCastMediaStatistics;

typedef struct OvixCastMediaInfo {
  int32_t codec; /* 1 H.264, 2 H.265 */
  int32_t width;
  int32_t height;
  int32_t frameRate;
  int32_t bitRate;
} OvixCastMediaInfo;

/* The array has its full four entries however many are in use, so count stays at offset 4 * 20 =
   80. */
typedef struct OvixCastMediaInfoList {
  OvixCastMediaInfo entries[4];
  int32_t count;
} OvixCastMediaInfoList;

/* The line comes formatted and without its line end. It lies in a local buffer of the logger, so a
   sink that wants to keep it must copy it before it returns. */
typedef void (*OvixCastTraceCallback)(const char* line);

/* A table of 12 pointers whose order is part of the binary interface; inserting or moving an entry
   would make the library and an already built host call the wrong functions. */
typedef struct OvixCastCallbacks {
  bool (*onSessionOpen)(int32_t playerId, const OvixCastSessionInfo* info);
  void (*onAudioFrame)(int32_t playerId, const uint8_t* data, uint32_t length, uint64_t timestampUs);
  void (*onVideoFrame)(int32_t playerId, const uint8_t* data, uint32_t length, uint64_t timestampUs);
  void (*onSessionClose)(int32_t playerId);
  void (*onCursorPosition)(int32_t playerId, uint16_t x, uint16_t y);
  void (*onCursorShape)(int32_t playerId, const uint8_t* data, uint32_t length);
  void (*onCursorHide)(int32_t playerId);
  int32_t (*onHeartbeatTimeout)(int32_t playerId, uint32_t missedCount);
  void (*onCancelTimeoutWarning)(int32_t playerId);
  /* Holds slot 9, which keeps getPlayerContext in slot 10 and onMediaStatistics in slot 11. */
  void* reserved9;
  void* (*getPlayerContext)(int32_t playerId);
  void (*onMediaStatistics)(int32_t playerId, const OvixCastMediaStatistics* video,
                            const OvixCastMediaStatistics* audio);
} OvixCastCallbacks;

/* The host program zeroes the whole struct before it fills it in, so the callbacks it does not set
   are null and the reserved bytes are 0. */
typedef struct OvixCastConfig {
  int32_t traceLevel;
  int32_t listenPort;
  int32_t maxSessions;
  int32_t maxResolution;
  int32_t maxFrameRate;
  /* A value of 3 sets both bits, as the host program does. */
  uint32_t flags; /* bit 0 discoverable, bit 1 key frame on loss */
  char deviceName[128];
  char pin[16];
  /* Fills the range from 168 to 1192. As 1192 is a multiple of 8, the callbacks follow without
     padding for 4-byte and 8-byte pointers alike. */
  uint8_t reserved[1024];
  OvixCastCallbacks callbacks;
} OvixCastConfig;

OVIXCAST_API int32_t InitOvixCast(OvixCastConfig* cfg);
OVIXCAST_API int32_t UninitOvixCast(void);
OVIXCAST_API int32_t OvixCastKickOut(int32_t playerId);
OVIXCAST_API int32_t OvixCastReqIframe(int32_t playerId);
OVIXCAST_API int32_t OvixCastUpdateMediaInfo(int32_t playerId, const OvixCastMediaInfo* info);
OVIXCAST_API int32_t OvixCastPause(int32_t playerId);
OVIXCAST_API int32_t OvixCastResume(int32_t playerId);
OVIXCAST_API void OvixSetPin(const char* pin);
OVIXCAST_API int32_t OvixEnableDtls(int32_t enable);
OVIXCAST_API int32_t SetOvixCastTraceCallback(OvixCastTraceCallback sink);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The layout is the library's binary interface. */
#ifdef __cplusplus
#define OVIXCAST_STATIC_ASSERT static_assert
#else
/* C11 has the keyword under this name, so the checks below run in C and C++ builds alike. */
#define OVIXCAST_STATIC_ASSERT _Static_assert
#endif
OVIXCAST_STATIC_ASSERT(sizeof(OvixCastSessionInfo) == 704, "OvixCastSessionInfo size");
OVIXCAST_STATIC_ASSERT(offsetof(OvixCastSessionInfo, senderName) == 64, "senderName offset");
OVIXCAST_STATIC_ASSERT(offsetof(OvixCastSessionInfo, senderMac) == 128, "senderMac offset");
OVIXCAST_STATIC_ASSERT(offsetof(OvixCastSessionInfo, extraInfo) == 192, "extraInfo offset");
OVIXCAST_STATIC_ASSERT(sizeof(OvixCastMediaStatistics) == 20, "OvixCastMediaStatistics size");
OVIXCAST_STATIC_ASSERT(offsetof(OvixCastMediaStatistics, absent) == 16, "absent offset");
OVIXCAST_STATIC_ASSERT(sizeof(OvixCastMediaInfo) == 20, "OvixCastMediaInfo size");
OVIXCAST_STATIC_ASSERT(sizeof(OvixCastMediaInfoList) == 84, "OvixCastMediaInfoList size");
OVIXCAST_STATIC_ASSERT(offsetof(OvixCastMediaInfoList, count) == 80, "count offset");
/* Counted in pointers so that the check holds for 32-bit and 64-bit builds; with 8-byte pointers
   the table takes 96 bytes. */
OVIXCAST_STATIC_ASSERT(sizeof(OvixCastCallbacks) == 12 * sizeof(void*), "OvixCastCallbacks size");
OVIXCAST_STATIC_ASSERT(offsetof(OvixCastCallbacks, onHeartbeatTimeout) == 7 * sizeof(void*), "slot 7");
OVIXCAST_STATIC_ASSERT(offsetof(OvixCastCallbacks, onMediaStatistics) == 11 * sizeof(void*), "slot 11");
OVIXCAST_STATIC_ASSERT(offsetof(OvixCastConfig, flags) == 20, "flags offset");
OVIXCAST_STATIC_ASSERT(offsetof(OvixCastConfig, deviceName) == 24, "deviceName offset");
/* The name starts at 24 and takes 128 bytes, which gives 152; the 16 bytes of the pin then lead to
   168. */
OVIXCAST_STATIC_ASSERT(offsetof(OvixCastConfig, pin) == 152, "pin offset");
OVIXCAST_STATIC_ASSERT(offsetof(OvixCastConfig, reserved) == 168, "reserved offset");
OVIXCAST_STATIC_ASSERT(offsetof(OvixCastConfig, callbacks) == 1192, "callbacks offset");
OVIXCAST_STATIC_ASSERT(sizeof(OvixCastConfig) == 1192 + 12 * sizeof(void*), "OvixCastConfig size");
#undef OVIXCAST_STATIC_ASSERT

#endif /* OVIXCAST_H */
