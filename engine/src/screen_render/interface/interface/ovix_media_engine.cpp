/*
 * Runs the cast engine for a host that starts and stops media sessions by player id.
 * InitOvixMediaEngine builds a fixed configuration whose callbacks mix the host's own functions,
 * local defaults and a statistics forwarder that reads g_host. A session start takes an id from
 * g_playerIds and queues the work through CmContext; a stop gives the id back and queues the
 * teardown.
 */
#include "interface/interface/ovix_media_engine.h"

#include <cstdio>
#include <cstring>

#include "common/logger.h"
#include "interface/interface/cm_context.h"
#include "interface/interface/player_id_bitmap.h"

namespace {

// Copied at initialisation, before the reactor thread that reads it starts.
OvixMediaEngineCallbacks g_host{};
PlayerIdBitmap g_playerIds;

bool acceptEveryCast(int32_t, const OvixCastSessionInfo*) { return true; }
void ignoreCursorPosition(int32_t, uint16_t, uint16_t) {}
void ignoreCursorShape(int32_t, const uint8_t*, uint32_t) {}
void ignoreCursorHide(int32_t) {}
// The host is never asked to end a session for lost heartbeats.
int32_t keepOnHeartbeatLoss(int32_t, uint32_t) { return 0; }
void ignoreCancelWarning(int32_t) {}

void forwardStatistics(int32_t playerId, const OvixCastMediaStatistics* video,
                       const OvixCastMediaStatistics* audio) {
  // The engine's table always holds this forwarder, so the host's optional callback is tested
  // here.
  if (!g_host.onMediaStatistics) return;
  // Missing video or audio figures become a zeroed record, so the host never gets a null pointer.
  OvixCastMediaStatistics v{};
  OvixCastMediaStatistics a{};
  if (video) v = *video;
  if (audio) a = *audio;
  g_host.onMediaStatistics(static_cast<uint32_t>(playerId), &v, &a);
}

}  // namespace

OvixCastConfig buildOvixMediaEngineConfig(const OvixMediaEngineCallbacks& host) {
  g_host = host;
  OvixCastConfig cfg;
  std::memset(&cfg, 0, sizeof(cfg));
  cfg.traceLevel = 4;
  cfg.listenPort = 8188;
  cfg.maxSessions = 0;
  cfg.maxResolution = 0;
  cfg.maxFrameRate = 0;
  cfg.flags = 0;
  std::snprintf(cfg.deviceName, sizeof(cfg.deviceName), "%s", "tavo06");
  OvixCastCallbacks& cb = cfg.callbacks;
  cb.onSessionOpen = &acceptEveryCast;
  // Passed on unchecked: a pointer the host left null is null in the engine's table too.
  cb.onAudioFrame = host.onAudioFrame;
  cb.onVideoFrame = host.onVideoFrame;
  cb.onSessionClose = host.onSessionClose;
  cb.onCursorPosition = &ignoreCursorPosition;
  cb.onCursorShape = &ignoreCursorShape;
  cb.onCursorHide = &ignoreCursorHide;
  cb.onHeartbeatTimeout = &keepOnHeartbeatLoss;
  cb.onCancelTimeoutWarning = &ignoreCancelWarning;
  cb.getPlayerContext = host.getPlayerContext;
  cb.onMediaStatistics = &forwardStatistics;
  return cfg;
}

int InitOvixMediaEngine(const OvixMediaEngineCallbacks* callbacks) {
  // Static because OvixCastContext keeps the address of its callbacks after InitOvixCast returns;
  // a local would leave that pointer dangling.
  static OvixCastConfig cfg;
  cfg = buildOvixMediaEngineConfig(callbacks ? *callbacks : OvixMediaEngineCallbacks{});
  const int rc = InitOvixCast(&cfg);
  if (rc != 0) {
    std::printf("InitOvixCast failed:%d\n", rc);
    return -1;
  }
  return 0;
}

void UninitOvixMediaEngine() { UninitOvixCast(); }

void SetOvixMediaEngineTrace(OvixMediaEngineTrace trace) {
  // A null trace keeps the current output instead of clearing it.
  if (!trace) return;
  Logger::instance().setOutput(
      [trace](uint32_t level, const char* format, va_list args) { trace(level, format, args); });
}

void SetOvixMediaEngineLogLevel(int level) { setLogLevel(static_cast<uint32_t>(level)); }

int GenPLayerId() { return g_playerIds.take(); }

int StartOvixMediaSession(const OvixMediaStartParams* params) {
  if (!params) {
    LOG_E("StartOvixMediaSession without parameters");
    return -1;
  }
  // Taken ids limit the layer to 16 sessions at once; a seventeenth start fails here until one is
  // stopped.
  const int playerId = GenPLayerId();
  if (playerId < 0) {
    LOG_E("StartOvixMediaSession GenPLayerId failed");
    return -1;
  }
  CmContext::instance().startMedia(playerId, *params);
  LOG_I("StartOvixMediaSession player_id:%u", static_cast<unsigned>(playerId));
  return playerId;
}

int StopOvixMediaSession(uint32_t playerId) {
  // An id of 16 or more changes nothing here, yet its stop is still queued.
  g_playerIds.release(playerId);
  LOG_I("StopOvixMediaSession player_id:%u", playerId);
  return CmContext::instance().stopMedia(static_cast<int32_t>(playerId));
}
