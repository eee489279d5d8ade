/* The AirPlay receiver library as the receiver program binds it: three exports and the
 * configuration block, whose table of 33 callbacks the library calls. */
#ifndef OVIX_AIRPLAY_LIB_H
#define OVIX_AIRPLAY_LIB_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Fixes the binary contract between the receiver program and the library. The program fills one
   configuration block, callbacks included, and passes it to InitOvixAirplay; the library then
   reports by calling through the table until UninitOvixAirplay returns. Most callbacks take a
   session id first, and KickOut takes one to name the session to end. Since both sides must agree
   on every offset, the asserts at the end stop the build when the layout moves. */
#define OVIX_AIRPLAY_API __attribute__((visibility("default")))

/* An entry is found by its position, not its name: entry n lies n * 8 bytes into the table. Adding
   or removing one shifts all that follow. The asserts pin the table's size and entry 30 only, so
   swapping two other entries still compiles and would send calls to the wrong function. */
typedef struct OvixAirplayCallbacks {
  int32_t (*isNull)(const void* p);                                                            /* 0 */
  void* (*getContext)(void);                                                                   /* 1 */
  int32_t (*onSessionStart)(uint32_t id, const char* a, const char* b, const char* name);      /* 2 */
  void (*onAudioFormat)(uint32_t id, int32_t a, int32_t b, int32_t c);                         /* 3 */
  int32_t (*onAudioPacket)(uint32_t id, const void* data, int32_t size, int64_t pts);          /* 4 */
  int32_t (*onVideoPacket)(uint32_t id, const void* data, int32_t size, int64_t pts);          /* 5 */
  void (*onDataBlock)(uint32_t id, int32_t a, int32_t b, const void* data, int32_t size);      /* 6 */
  void (*onIntValue)(uint32_t id, int32_t value);                                              /* 7 */
  void (*onSessionStop)(uint32_t id);                                                          /* 8 */
  void (*onVolume)(uint32_t id, int32_t volume);                                               /* 9 */
  int32_t (*onSessionStartKind1)(uint32_t id, const char* a, const char* b, const char* name); /* 10 */
  void (*onByteBlock)(uint32_t id, const void* data, int32_t size);                            /* 11 */
  void (*onThreeStrings)(uint32_t id, const char* a, const char* b, const char* c);            /* 12 */
  int32_t (*onAudioPacket2)(uint32_t id, const void* data, int32_t size, int64_t pts);         /* 13 */
  void (*onSessionStop2)(uint32_t id);                                                         /* 14 */
  void (*onAudioFormat2)(uint32_t id, int32_t a, int32_t b, int32_t c);                        /* 15 */
  int32_t (*onSessionStartUrl)(uint32_t id, const char* a, const char* source);                /* 16 */
  void (*onSessionStop3)(uint32_t id);                                                         /* 17 */
  void (*onFirstNotice)(uint32_t id);                                                          /* 18 */
  void (*onSecondNotice)(uint32_t id);                                                         /* 19 */
  void (*onInt64Value)(uint32_t id, int64_t value);                                            /* 20 */
  int64_t (*queryFirstValue)(uint32_t id);                                                     /* 21 */
  int64_t (*querySecondValue)(uint32_t id);                                                    /* 22 */
  int64_t (*queryThirdValue)(uint32_t id);                                                     /* 23 */
  int32_t (*onSessionStartKind3)(uint32_t id, const char* a);                                  /* 24 */
  void (*onInt64Event)(uint32_t id, int64_t value, int32_t extra);                             /* 25 */
  void (*onSessionStop4)(uint32_t id);                                                         /* 26 */
  void (*onTwoStrings)(const char* a, const char* b);                                          /* 27 */
  void (*onOneString)(const char* a);                                                          /* 28 */
  /* The answer goes out through the pointer, as the function returns nothing. */
  void (*getSetting)(const void* p, uint64_t* out);                                            /* 29 */
  /* Takes a va_list, so it can be handed to a vprintf-style function. One pass uses it up; a
     second needs a va_copy made beforehand. */
  void (*onLog)(int32_t level, const char* format, va_list args);                              /* 30 */
  void* (*getContext2)(void);                                                                  /* 31 */
  /* Holds the last place. Without it the table would shrink from 264 to 256 bytes and setting6
     would move from 1736 to 1728. */
  void (*reserved32)(void);                                                                    /* 32 */
} OvixAirplayCallbacks;

/* Strings and table lie inside the block itself, not behind pointers, so a longer array moves
   everything after it. */
typedef struct OvixAirplayConfig {
  /* Room for 127 characters and the ending NUL. */
  char deviceName[128];
  int64_t setting1;
  char pin[256];
  uint8_t reserved[1024];
  char macAddress[32];
  int32_t setting2;
  int32_t setting3;
  int32_t setting4;
  /* setting4 ends at 1460; these bytes bring setting5 to 1464, where an int32_t alone would not
     skip ahead. */
  uint8_t unused1460[4];
  int32_t setting5;
  /* Names the gap from 1468 to 1472, the 8-byte boundary the function pointers need. */
  uint8_t unused1468[4];
  /* Held by value: 264 bytes, from 1472 to 1736. */
  OvixAirplayCallbacks callbacks;
  int32_t setting6;
  int32_t setting7;
  int32_t setting8;
  int16_t setting9;
  /* Fills 1750 to 1752, a multiple of 8, so no unnamed padding ends the block. */
  uint8_t unused1750[2];
} OvixAirplayConfig;

/* 0 on success. The block, its table and the callbacks' target stay in place until
 * UninitOvixAirplay returns. */
OVIX_AIRPLAY_API int32_t InitOvixAirplay(OvixAirplayConfig* config);
OVIX_AIRPLAY_API int32_t UninitOvixAirplay(void);
/* Asks the library to end one session; its end comes back through a session-stop entry. */
OVIX_AIRPLAY_API int32_t KickOut(uint32_t id);

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
/* C++ and C spell the keyword differently; the macro lets one list serve both and is undefined
   after it. */
#define OVIX_AIRPLAY_STATIC_ASSERT static_assert
#else
#define OVIX_AIRPLAY_STATIC_ASSERT _Static_assert
#endif
/* Holds only where function pointers take 8 bytes, so a 32-bit build stops here. */
OVIX_AIRPLAY_STATIC_ASSERT(sizeof(OvixAirplayCallbacks) == 33 * 8, "callback table size");
OVIX_AIRPLAY_STATIC_ASSERT(offsetof(OvixAirplayCallbacks, onLog) == 30 * 8, "entry 30");
OVIX_AIRPLAY_STATIC_ASSERT(offsetof(OvixAirplayConfig, setting1) == 128, "setting1 offset");
OVIX_AIRPLAY_STATIC_ASSERT(offsetof(OvixAirplayConfig, pin) == 136, "pin offset");
OVIX_AIRPLAY_STATIC_ASSERT(offsetof(OvixAirplayConfig, reserved) == 392, "reserved offset");
OVIX_AIRPLAY_STATIC_ASSERT(offsetof(OvixAirplayConfig, macAddress) == 1416, "macAddress offset");
OVIX_AIRPLAY_STATIC_ASSERT(offsetof(OvixAirplayConfig, setting2) == 1448, "setting2 offset");
OVIX_AIRPLAY_STATIC_ASSERT(offsetof(OvixAirplayConfig, setting3) == 1452, "setting3 offset");
OVIX_AIRPLAY_STATIC_ASSERT(offsetof(OvixAirplayConfig, setting4) == 1456, "setting4 offset");
OVIX_AIRPLAY_STATIC_ASSERT(offsetof(OvixAirplayConfig, setting5) == 1464, "setting5 offset");
OVIX_AIRPLAY_STATIC_ASSERT(offsetof(OvixAirplayConfig, callbacks) == 1472, "callbacks offset");
/* Follows from the table: 1472 + 33 * 8 = 1736. */
OVIX_AIRPLAY_STATIC_ASSERT(offsetof(OvixAirplayConfig, setting6) == 1736, "setting6 offset");
OVIX_AIRPLAY_STATIC_ASSERT(offsetof(OvixAirplayConfig, setting7) == 1740, "setting7 offset");
OVIX_AIRPLAY_STATIC_ASSERT(offsetof(OvixAirplayConfig, setting8) == 1744, "setting8 offset");
OVIX_AIRPLAY_STATIC_ASSERT(offsetof(OvixAirplayConfig, setting9) == 1748, "setting9 offset");
OVIX_AIRPLAY_STATIC_ASSERT(sizeof(OvixAirplayConfig) == 1752, "OvixAirplayConfig size");
#undef OVIX_AIRPLAY_STATIC_ASSERT

#endif /* OVIX_AIRPLAY_LIB_H */
