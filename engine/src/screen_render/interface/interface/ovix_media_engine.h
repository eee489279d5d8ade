#pragma once
// A second, smaller front end of the engine for a host that starts and stops media
// sessions itself by player id (0 to 15) instead of speaking the cast signalling.
// Built into the library but not exported.
#include <cstdarg>
#include <cstdint>

#include "interface/interface/ovix_media_start_params.h"
#include "ovixcast.h"

struct OvixMediaEngineCallbacks {
  void (*onAudioFrame)(int32_t playerId, const uint8_t* data, uint32_t length, uint64_t timestampUs);
  void (*onVideoFrame)(int32_t playerId, const uint8_t* data, uint32_t length, uint64_t timestampUs);
  void (*onSessionClose)(int32_t playerId);
  void* (*getPlayerContext)(int32_t playerId);
  // May be null.
  void (*onMediaStatistics)(uint32_t playerId, const OvixCastMediaStatistics* video,
                            const OvixCastMediaStatistics* audio);
};
static_assert(sizeof(OvixMediaEngineCallbacks) == 5 * sizeof(void*), "five pointers");

// Receives each engine log line that passes the level filter, unformatted.
using OvixMediaEngineTrace = void (*)(uint32_t level, const char* format, va_list args);

// 0, or -1 when the engine did not start.
int InitOvixMediaEngine(const OvixMediaEngineCallbacks* callbacks);
void UninitOvixMediaEngine();
// Replaces the engine's own formatting and trace callback; set it before the engine starts.
void SetOvixMediaEngineTrace(OvixMediaEngineTrace trace);
void SetOvixMediaEngineLogLevel(int level);
// The player id (0 to 15) of the session being started, or -1.
int StartOvixMediaSession(const OvixMediaStartParams* params);
// 0 when the stop was queued, -3 when the engine is not running.
int StopOvixMediaSession(uint32_t playerId);
int GenPLayerId();

// The configuration the layer starts the engine with; keeps the host's record for the forwarders.
OvixCastConfig buildOvixMediaEngineConfig(const OvixMediaEngineCallbacks& host);
