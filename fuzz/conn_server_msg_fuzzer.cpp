// One dongle datagram: the parse, the checks and the decodes its session
// runs, with the wrong-type exceptions caught where the session catches them.
#include <json/json.h>

#include <cstdarg>
#include <string>

#include "common/comstruct/ovix_cast_request.h"
#include "common/comstruct/ovix_connect.h"
#include "common/comstruct/ovix_custom_key_event.h"
#include "common/comstruct/ovix_result_message.h"
#include "common/comstruct/ovix_token_message.h"
#include "framework/logger.h"
#include "fuzz_check.h"

namespace {

void NoLog(unsigned, const char*, va_list) {}

template <typename T>
void DecodeAs(const Json::Value& value) {
  T message;
  message.decode(value);
  std::string out;
  message.encode(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    ovix_conn::Logger::instance().setSink(&NoLog);
    return true;
  }();
  (void)quiet;
  // The session reads the datagram as a C text.
  const std::string datagram(reinterpret_cast<const char*>(data), size);
  const std::string text = datagram.substr(0, datagram.find('\0'));

  Json::Value value;
  bool parsed = false;
  try {
    parsed = ovix_conn::OvixConnMessage::parse(text, value);
  } catch (const std::exception&) {
    parsed = false;
  }
  if (!parsed || !value.isObject() || !value.isMember("cmd") || value["cmd"].isNull()) return 0;
  try {
    (void)value["cmd"].asString();
    (void)ovix_conn::OvixConnMessage::logText(value);
    DecodeAs<ovix_conn::OvixConnect>(value);
    DecodeAs<ovix_conn::OvixDisconnect>(value);
    DecodeAs<ovix_conn::OvixHeartbeat>(value);
    DecodeAs<ovix_conn::OvixStartCastRsp>(value);
    DecodeAs<ovix_conn::OvixEndCastRsp>(value);
    DecodeAs<ovix_conn::OvixCustomKeyEvent>(value);
  } catch (const Json::Exception&) {
    // The session drops such a message.
  }
  return 0;
}
