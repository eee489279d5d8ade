// The exported C interface; nothing is thrown across it.
#include <cstring>
#include <exception>
#include <string>

#include "core/cast_code_service.h"
#include "logger.h"
#include "ovixcastcode/ovixcastcode.h"

using castcode::CastCodeService;

namespace {

// Never reads past the field, even when the host left out the NUL.
std::string fieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

// Returns -1 for a null record, a service already claimed or running, a failed setup or an
// exception, and otherwise 0 once the loop has ended.
extern "C" int32_t CastCodeService_init(const CastCodeInitInfo* info) {
  try {
    if (info == nullptr) {
      CASTCODE_LOG(castcode::kLogError, "websocket connect fail...: %s", "no init info");
      return -1;
    }
    // This local reference keeps the service alive until run returns, even after uninit on another
    // thread has dropped the global one.
    std::shared_ptr<CastCodeService> service = CastCodeService::claim();
    if (!service) {
      CASTCODE_LOG(castcode::kLogError, "websocket connect fail...: %s", "cast code service already running");
      return -1;
    }
    // The texts are copied, but the callback is passed as the address of its field, so the host's
    // record has to outlive the run.
    service->init(fieldText(info->deviceId, sizeof(info->deviceId)), fieldText(info->ips, sizeof(info->ips)),
                  fieldText(info->serverUri, sizeof(info->serverUri)), static_cast<uint32_t>(info->logLevel),
                  &info->onCastCodeChanged);
    return service->run() == 1 ? -1 : 0;
  } catch (const std::exception& e) {
    CASTCODE_LOG(castcode::kLogError, "websocket run fail...: %s", e.what());
    return -1;
  }
}

extern "C" int32_t CastCodeService_uninit(void) {
  CASTCODE_LOG(castcode::kLogDebug, "cast code service deinit...");
  try {
    // current() creates nothing, so a call without a service does nothing. Release comes after
    // uninit, which may wait for the loop to end.
    if (std::shared_ptr<CastCodeService> service = CastCodeService::current()) {
      service->uninit();
      CastCodeService::release(service);
    }
  } catch (const std::exception& e) {
    CASTCODE_LOG(castcode::kLogError, "cast code service deinit fail...: %s", e.what());
  }
  return 0;
}

extern "C" const char* CastCodeService_get_castcode(void) {
  // One copy per thread, so concurrent callers never overwrite each other's text.
  thread_local std::string held;
  try {
    // instance() creates an idle service when there is none, so asking before init gives "" and a
    // later init can still claim that service.
    held = CastCodeService::instance()->getCastCode();
  } catch (const std::exception&) {
    held.clear();
  }
  return held.c_str();
}

extern "C" void SetCastCodeTraceCallback(CastCodeTraceCallback trace) {
  castcode::Logger::instance().setTraceCallback(trace);
}
