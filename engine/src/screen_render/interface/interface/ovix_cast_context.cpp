/*
 * Turns the host's calls into settings and requests on CmContext, which holds the engine's state.
 * init copies the configuration into a CmSettings, while the callback table is kept by address.
 * Running casts are controlled by posting through CmContext, so a 0 from those methods means
 * queued, not done. uninit ends the calls before it shuts the engine down.
 */
#include "interface/interface/ovix_cast_context.h"

#include <cstdio>
#include <cstring>

#include "common/logger.h"
#include "core/ovixcast/call_manager.h"
#include "core/ovixcast/call_shutdown.h"
#include "core/ovixcast/cm_server_app.h"
#include "interface/interface/cm_context.h"

OvixCastContext& OvixCastContext::instance() {
  // Never freed: cm.iothread may read the callback table until the host's last call.
  static OvixCastContext* context = new OvixCastContext();
  return *context;
}

int32_t OvixCastContext::init(const OvixCastConfig* cfg) {
  if (!cfg) {
    LOG_E("InitOvixCast: no configuration");
    return -1;
  }
  // A level outside 1 to 6 leaves the current log level alone; init still goes on and passes the
  // raw value to CmContext.
  if (cfg->traceLevel >= 1 && cfg->traceLevel <= 6) {
    setLogLevel(static_cast<uint32_t>(cfg->traceLevel));
    LOG_I("set trace level to %d", cfg->traceLevel);
  }
  CmSettings s;
  s.startMdns = true;
  // Only the low 16 bits are kept: 73724 becomes 8188.
  s.basePort = static_cast<uint16_t>(cfg->listenPort & 0xffff);
  s.maxSessions = cfg->maxSessions;
  s.maxResolution = cfg->maxResolution;
  s.maxFrameRate = cfg->maxFrameRate;
  s.flags = cfg->flags;
  s.traceLevel = cfg->traceLevel;
  // Both texts are read within their fields, terminated or not.
  s.pin.assign(cfg->pin, strnlen(cfg->pin, sizeof(cfg->pin)));
  s.deviceName.assign(cfg->deviceName, strnlen(cfg->deviceName, sizeof(cfg->deviceName)));
  CmContext& context = CmContext::instance();
  context.init(s);
  context.setMode(0);
  // The address points into cfg itself, so the host's structure must outlive every callback. The
  // release store pairs with the acquire load in callbacks().
  callbacks_.store(&cfg->callbacks, std::memory_order_release);
  return 0;
}

int32_t OvixCastContext::uninit() {
  // Senders are told to hang up and given a bounded time; what remains is ended on cm.iothread.
  cm::CMServerApp* app = CmContext::instance().app();
  // Comes before fini because it needs the service object's thread; with no service object it is
  // given null instead.
  cm::CallShutdown(app != nullptr ? &app->ioThread() : nullptr, cm::CallManager::instance(), hangupWaitMs_)
      .run();
  CmContext::instance().fini();
  return 0;
}

int32_t OvixCastContext::kickOut(int32_t playerId) {
  LOG_I("now start to kick out %d", playerId);
  return CmContext::instance().kickOut(playerId);
}

int32_t OvixCastContext::reqIframe(int32_t playerId) { return CmContext::instance().reqIFrame(playerId); }

int32_t OvixCastContext::updateMediaInfo(int32_t playerId, const OvixCastMediaInfo* info) {
  if (!info) {
    LOG_E("OvixCastUpdateMediaInfo: no media info for playerId:%d", playerId);
    return -1;
  }
  OvixCastMediaInfoList list;
  // Leaves the entries after the first as zeros, not stack garbage.
  std::memset(&list, 0, sizeof(list));
  list.entries[0] = *info;
  list.count = 1;
  return CmContext::instance().updateMediaParameter(playerId, list);
}

int32_t OvixCastContext::pause(int32_t playerId) { return CmContext::instance().pausePlaying(playerId); }

int32_t OvixCastContext::resume(int32_t playerId) { return CmContext::instance().resumePlaying(playerId); }

void OvixCastContext::setPin(const char* pin) { CmContext::instance().setPin(pin); }

int32_t OvixCastContext::enableDtls(int32_t enable) { return CmContext::instance().enableDTLS(enable != 0); }

int32_t OvixCastContext::setTraceCallback(OvixCastTraceCallback sink) {
  setTraceSink(sink);
  return 0;
}

int32_t OvixCastContext::startRecord() {
  printf("call startRecord\n");
  return 0;
}
