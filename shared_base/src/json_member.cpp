/*
 * Looks a key up without inserting it.
 */
#include "shared_base/json_member.h"

#include <cstring>

namespace ovix_base {

const Json::Value* jsonMember(const Json::Value& object, const char* key) {
  // Checked first because find() raises an error on arrays and scalars.
  if (!object.isObject() || key == nullptr) return nullptr;
  const Json::Value* value = object.find(key, key + std::strlen(key));
  if (value == nullptr || value->isNull()) return nullptr;
  return value;
}

}  // namespace ovix_base
