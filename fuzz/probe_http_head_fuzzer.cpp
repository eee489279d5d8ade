// The head of one HTTP request as the probe port (8185) reads it off a connection: the
// head parser, then the decision the probe service takes on it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/probe_service/ovixcast_probe_service.h"
#include "core/probe_service/probe_http_head.h"
#include "engine_log_silencer.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SilenceEngineLog();
  ProbeHttpHead head;
  size_t headLength = 0;
  const auto result = ProbeHttpHead::parse(reinterpret_cast<const char*>(data), size, head, headLength);
  if (result != ProbeHttpHead::Result::Complete) return 0;
  FUZZ_CHECK(headLength <= size);
  ProbeHttpRequest request;
  request.method = head.method;
  request.path = head.path;
  if (const std::string* host = head.find("Host")) request.host = *host;
  request.hasWebSocketKey = head.find("Sec-WebSocket-Key") != nullptr;
  (void)head.keepAlive();
  const ProbeHttpReply reply = OvixCastProbeService::onHttpEvent(request, nullptr);
  FUZZ_CHECK(reply.kind != ProbeHttpReply::Kind::Respond || reply.bytes.compare(0, 9, "HTTP/1.1 ") == 0);
  return 0;
}
