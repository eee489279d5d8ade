/*
 * Maps the shared answer layout between JSON and its fields; the code is optional on reading but
 * written even when 0.
 */
#include "common/comstruct/ovix_result_message.h"

#include "common/comstruct/json_fields.h"

namespace ovix_conn {

void OvixResultMessage::decode(const Json::Value& value) {
  JsonFields f(value);
  f.need("seq", seq);
  f.need("token", token);
  f.opt("code", code, 0);
}

void OvixResultMessage::toJson(Json::Value& object) const {
  object["cmd"] = cmd;
  object["seq"] = seq;
  object["code"] = code;
  object["token"] = token;
}

}  // namespace ovix_conn
