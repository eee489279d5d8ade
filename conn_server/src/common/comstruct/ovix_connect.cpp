/*
 * Maps a dongle's connect request between JSON and its fields, with the sender address and
 * hardware number read as optional.
 */
#include "common/comstruct/ovix_connect.h"

#include "common/comstruct/json_fields.h"

namespace ovix_conn {

void OvixConnect::decode(const Json::Value& value) {
  JsonFields f(value);
  f.need("seed", seed);
  f.need("deviceid", deviceid);
  f.need("seq", seq);
  f.need("ft", ft);
  f.need("version", version);
  f.need("model", model);
  f.opt("senderip", senderip, std::string());
  f.opt("hardware", hardware, 1);
}

void OvixConnect::toJson(Json::Value& object) const {
  object["cmd"] = cmd;
  object["seed"] = seed;
  object["deviceid"] = deviceid;
  object["seq"] = seq;
  object["ft"] = ft;
  object["version"] = version;
  object["model"] = model;
  // Written even when empty, as is hardware when 0, so the written object has the same keys each
  // time.
  object["senderip"] = senderip;
  object["hardware"] = hardware;
}

}  // namespace ovix_conn
