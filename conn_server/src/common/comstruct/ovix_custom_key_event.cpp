/*
 * Reads and writes the key event and its answer, which share a sequence number and token but
 * differ in what lies between. Neither decode looks at "cmd", so the caller has to pick the right
 * type first.
 */
#include "common/comstruct/ovix_custom_key_event.h"

#include "common/comstruct/json_fields.h"

namespace ovix_conn {

void OvixCustomKeyEvent::decode(const Json::Value& value) {
  JsonFields f(value);
  f.need("seq", seq);
  f.need("key_type", keyType);
  f.need("event_type", eventType);
  f.need("token", token);
}

void OvixCustomKeyEvent::toJson(Json::Value& object) const {
  object["cmd"] = cmd;
  object["seq"] = seq;
  object["key_type"] = keyType;
  object["event_type"] = eventType;
  object["token"] = token;
}

void OvixCustomKeyEventRsp::decode(const Json::Value& value) {
  JsonFields f(value);
  f.need("seq", seq);
  f.need("code", code);
  f.need("token", token);
}

void OvixCustomKeyEventRsp::toJson(Json::Value& object) const {
  object["cmd"] = cmd;
  object["seq"] = seq;
  object["code"] = code;
  object["token"] = token;
}

}  // namespace ovix_conn
