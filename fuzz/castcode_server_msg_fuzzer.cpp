// One text frame from the cast-code server, handed to the service as its
// WebSocket client hands it, without a network.
#include <string>

#include "core/cast_code_service.h"
#include "fuzz_check.h"
#include "logger.h"

namespace {

// The service keeps its message handler private; an explicit instantiation
// may name it, which gives the target the pointer its client callback uses.
using MessageHandler = void (castcode::CastCodeService::*)(const std::string&);
MessageHandler OnMessage();
template <MessageHandler Handler>
struct ExposeHandler {
  friend MessageHandler OnMessage() { return Handler; }
};
template struct ExposeHandler<&castcode::CastCodeService::onMessage>;

void NoTrace(const char*) {}

castcode::CastCodeService& Service() {
  // One service for the whole run: its registration thread starts once, at
  // the first accepted login reply, and waits for the process to end.
  static castcode::CastCodeService* service = [] {
    auto* s = new castcode::CastCodeService();
    s->init("fuzz-device", "127.0.0.1", "ws://127.0.0.1:9/", 0, nullptr);
    castcode::Logger::instance().setTraceCallback(&NoTrace);
    return s;
  }();
  return *service;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string payload(reinterpret_cast<const char*>(data), size);
  (Service().*OnMessage())(payload);
  return 0;
}
