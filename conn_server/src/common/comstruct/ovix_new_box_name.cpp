/*
 * Maps the rename notice between JSON and its fields; the command text is written but not checked
 * on reading.
 */
#include "common/comstruct/ovix_new_box_name.h"

#include "common/comstruct/json_fields.h"

namespace ovix_conn {

void OvixNewBoxName::decode(const Json::Value& value) {
  JsonFields f(value);
  f.need("seq", seq);
  f.need("token", token);
  f.need("box_name", boxName);
}

void OvixNewBoxName::toJson(Json::Value& object) const {
  object["cmd"] = cmd;
  object["seq"] = seq;
  object["box_name"] = boxName;
  object["token"] = token;
}

}  // namespace ovix_conn
