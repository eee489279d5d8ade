/*
 * Maps the smallest shared layout, a sequence number and a token, between JSON and its fields.
 */
#include "common/comstruct/ovix_token_message.h"

#include "common/comstruct/json_fields.h"

namespace ovix_conn {

void OvixTokenMessage::decode(const Json::Value& value) {
  JsonFields f(value);
  f.need("seq", seq);
  f.need("token", token);
}

void OvixTokenMessage::toJson(Json::Value& object) const {
  object["cmd"] = cmd;
  object["seq"] = seq;
  object["token"] = token;
}

}  // namespace ovix_conn
