// The C exports of ovixcast: each is one method of OvixCastContext.
#include <exception>

#include "common/logger.h"
#include "interface/interface/ovix_cast_context.h"
#include "ovixcast.h"

namespace {

// Nothing may be thrown across the C boundary; a failure becomes -1 and a log line.
template <typename Fn>
int32_t guarded(const char* name, Fn fn) {
  // Each lambda calls ctx() itself, so a failure while the context is first created is caught here
  // too.
  try {
    // The method's own result passes through unchanged, for example -3 when a request finds the
    // engine not running.
    return fn();
  } catch (const std::exception& e) {
    LOG_E("%s failed: %s", name, e.what());
  } catch (...) {
    LOG_E("%s failed", name);
  }
  // Reached only after a catch. A method can also return -1 itself, as init does for a null
  // configuration, so only the log text tells the two apart.
  return -1;
}

OvixCastContext& ctx() { return OvixCastContext::instance(); }

}  // namespace

extern "C" {

int32_t InitOvixCast(OvixCastConfig* cfg) {
  return guarded("InitOvixCast", [&] { return ctx().init(cfg); });
}
int32_t UninitOvixCast(void) {
  return guarded("UninitOvixCast", [] { return ctx().uninit(); });
}
int32_t OvixCastKickOut(int32_t playerId) {
  return guarded("OvixCastKickOut", [&] { return ctx().kickOut(playerId); });
}
int32_t OvixCastReqIframe(int32_t playerId) {
  return guarded("OvixCastReqIframe", [&] { return ctx().reqIframe(playerId); });
}
int32_t OvixCastUpdateMediaInfo(int32_t playerId, const OvixCastMediaInfo* info) {
  return guarded("OvixCastUpdateMediaInfo", [&] { return ctx().updateMediaInfo(playerId, info); });
}
int32_t OvixCastPause(int32_t playerId) {
  return guarded("OvixCastPause", [&] { return ctx().pause(playerId); });
}
int32_t OvixCastResume(int32_t playerId) {
  return guarded("OvixCastResume", [&] { return ctx().resume(playerId); });
}
void OvixSetPin(const char* pin) {
  // guarded needs a value to return, hence the 0; the export is void, so a caught failure shows
  // only in the log.
  guarded("OvixSetPin", [&] {
    ctx().setPin(pin);
    return 0;
  });
}
int32_t OvixEnableDtls(int32_t enable) {
  return guarded("OvixEnableDtls", [&] { return ctx().enableDtls(enable); });
}
int32_t SetOvixCastTraceCallback(OvixCastTraceCallback sink) {
  return guarded("SetOvixCastTraceCallback", [&] { return ctx().setTraceCallback(sink); });
}

}  // extern "C"
