/*
 * Reads a cast request from JSON and writes it back under the same keys, with "cmd" added.
 */
#include "common/comstruct/ovix_cast_request.h"

#include "common/comstruct/json_fields.h"

namespace ovix_conn {

void OvixCastRequest::decode(const Json::Value& value) {
  JsonFields f(value);
  // Order matters: if "token" is missing, seq is already set but the address and port keep their
  // earlier values.
  f.need("seq", seq);
  f.need("token", token);
  f.need("receiver_ip", receiverIp);
  f.opt("receiver_port", receiverPort);
}

void OvixCastRequest::toJson(Json::Value& object) const {
  object["cmd"] = cmd;
  object["seq"] = seq;
  object["receiver_ip"] = receiverIp;
  object["receiver_port"] = receiverPort;
  object["token"] = token;
}

}  // namespace ovix_conn
