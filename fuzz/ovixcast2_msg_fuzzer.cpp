// One second-generation signalling text, as a UDP datagram or a NUL-ended
// TCP record carries it: the received-text checks, then every message's
// decode and encode.
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ovixcast2/ovixcast2_messages.h"
#include "core/ovixcast2/ovixcast2_received_text.h"
#include "engine_log_silencer.h"
#include "fuzz_check.h"

namespace {

std::vector<std::unique_ptr<OvixCast2Msg>> AllMessages() {
  std::vector<std::unique_ptr<OvixCast2Msg>> all;
  all.emplace_back(new OvixCast2Login());
  all.emplace_back(new OvixCast2LoginRsp());
  all.emplace_back(new OvixCast2Setup());
  all.emplace_back(new OvixCast2SetupRsp());
  all.emplace_back(new OvixCast2Hangup());
  all.emplace_back(new OvixCast2HangupRsp());
  all.emplace_back(new OvixCast2Heartbeat());
  all.emplace_back(new OvixCast2Update());
  all.emplace_back(new OvixCast2Notify());
  all.emplace_back(new OvixCast2UpdateMedia());
  all.emplace_back(new OvixCast2UpdateMediaRsp());
  all.emplace_back(new OvixCast2MediaStatus());
  all.emplace_back(new OvixCast2CommonRsp());
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SilenceEngineLog();
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)cm::OvixCast2ReceivedText::parse(text, true);
  const cm::OvixCast2ReceivedText received = cm::OvixCast2ReceivedText::parse(text, false);
  if (received.status != cm::OvixCast2ReceivedText::kOk) return 0;
  (void)OvixCast2Msg::classify(received.name, false);
  (void)OvixCast2Msg::classify(received.name, true);

  std::string out;
  for (auto& message : AllMessages()) {
    message->decode(received.root);
    message->encode(out);
  }
  // The text form of decode stops at the first NUL, as a C text does.
  const std::string c_text = text.substr(0, text.find('\0'));
  for (auto& message : AllMessages()) message->decode(c_text.c_str());
  return 0;
}
