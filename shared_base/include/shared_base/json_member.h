#pragma once
// "Is this key there": a member counts as present when the value is an object holding it
// and the member is not JSON null. Never throws, whatever the value's type.
#include <json/json.h>

namespace ovix_base {

// The member, or null when absent (or `object` is not an object, or the member is null).
const Json::Value* jsonMember(const Json::Value& object, const char* key);

inline bool jsonHas(const Json::Value& object, const char* key) { return jsonMember(object, key) != nullptr; }

}  // namespace ovix_base
