// The C exports: each one reaches the process-wide server context, and nothing is thrown across.
#include <exception>

#include "framework/logger.h"
#include "ovix_conn/server/ovix_conn_server_context.h"
#include "ovix_conn_server.h"

using ovix_conn::OvixConnServerContext;

namespace {

// Runs body and hands back its result; if it throws, logs the export's name and returns onError
// instead. An exception must not cross the C boundary, because a C caller cannot catch it. onError
// has the same type as body's result, so -1 fits the int exports.
template <typename F>
auto guarded(const char* name, F&& body, decltype(body()) onError) -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& e) {
    OVIX_CONN_LOG(ovix_conn::kLogError, "%s failed: %s", name, e.what());
  } catch (...) {
    // Anything not derived from std::exception carries no text to log.
    OVIX_CONN_LOG(ovix_conn::kLogError, "%s failed", name);
  }
  return onError;
}

// Adapts guarded, which needs a value to return, to bodies that return nothing: the lambda
// supplies a dummy 0. A failure in a void export shows up in the log alone.
template <typename F>
void guardedVoid(const char* name, F&& body) {
  guarded(
      name,
      [&] {
        body();
        return 0;
      },
      0);
}

}  // namespace

extern "C" {

OVIX_CONN_API int InitOvixConnect(const OvixConnReceiverInfo* receiverInfo, const OvixConnPairInfo* pairInfo,
                                  const OvixConnUpdatePackInfo* updatePack,
                                  const OvixConnCallbacks* callbacks,
                                  const OvixConnUpdatePackInfo* updatePack2) {
  // Answers -1 both for an exception and for a call the context refuses, so the log tells them
  // apart.
  return guarded(
      "InitOvixConnect",
      [&] {
        return OvixConnServerContext::instance().Init(receiverInfo, pairInfo, updatePack, callbacks,
                                                      updatePack2);
      },
      -1);
}

OVIX_CONN_API void UninitOvixConnect(void) {
  guardedVoid("UninitOvixConnect", [] { OvixConnServerContext::instance().Uninit(); });
}

OVIX_CONN_API void RequestStartCast(const OvixConnCastTarget* target, int sessionId) {
  guardedVoid("RequestStartCast",
              [&] { OvixConnServerContext::instance().RequestStartCast(target, sessionId); });
}

OVIX_CONN_API void RequestEndStartCast(const OvixConnCastTarget* target, int sessionId) {
  guardedVoid("RequestEndStartCast",
              [&] { OvixConnServerContext::instance().RequestEndStartCast(target, sessionId); });
}

OVIX_CONN_API void OvixConnResetReceiverName(const char* name) {
  guardedVoid("OvixConnResetReceiverName",
              [&] { OvixConnServerContext::instance().ResetReceiverName(name); });
}

OVIX_CONN_API int OvixConnResetTavoPairInfo(const OvixConnPairInfo* pairInfo) {
  return guarded(
      "OvixConnResetTavoPairInfo",
      [&] { return OvixConnServerContext::instance().ResetTavoPairInfo(pairInfo); }, -1);
}

OVIX_CONN_API int OvixConnResetTavoUpdatePackInfo(const OvixConnUpdatePackInfo* updatePack) {
  return guarded(
      "OvixConnResetTavoUpdatePackInfo",
      [&] { return OvixConnServerContext::instance().ResetTavoUpdatePackInfo(updatePack); }, -1);
}

// Goes straight to the logger without touching the context, so a sink can be set before
// InitOvixConnect and catch its messages.
OVIX_CONN_API void SetOvixConnServerLogFun(OvixConnLogFun fn) { ovix_conn::Logger::instance().setSink(fn); }

}  // extern "C"
