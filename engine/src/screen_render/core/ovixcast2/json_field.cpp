/*
 * Wraps jsoncpp so that bad input ends in a false return: parseJsonText() builds the tree and the
 * read functions take single members out of it. Both readers look members up through jsonMember(),
 * so absent and null are treated alike.
 */
#include "core/ovixcast2/json_field.h"

#include <json/json.h>

#include <cstring>
#include <exception>

#include "shared_base/json_member.h"

const Json::Value* jsonMember(const Json::Value& object, const char* key) {
  return ovix_base::jsonMember(object, key);
}

bool readJsonInt(const Json::Value& object, const char* key, int32_t& out) {
  const Json::Value* value = jsonMember(object, key);
  if (value == nullptr) return false;
  switch (value->type()) {
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
      break;
    default:
      return false;
  }
  try {
    // The assignment happens only after asInt() returns, so a throw leaves `out` untouched: 3.9
    // gives 3, 3000000000 gives false.
    out = value->asInt();  // throws for numbers outside the int32 range
    return true;
  } catch (const Json::Exception&) {
    return false;
  }
}

bool readJsonText(const Json::Value& object, const char* key, std::string& out) {
  const Json::Value* value = jsonMember(object, key);
  if (value == nullptr || value->isArray() || value->isObject()) return false;
  try {
    out = value->asString();
    return true;
  } catch (const Json::Exception&) {
    return false;
  }
}

bool parseJsonText(const std::string& text, Json::Value& root, std::string* errors) {
  Json::Reader reader;
  try {
    if (reader.parse(text, root)) return true;
    if (errors != nullptr) *errors = reader.getFormattedErrorMessages();
  } catch (const std::exception& e) {
    if (errors != nullptr) *errors = e.what();
  }
  // Drops whatever was parsed before the error, so callers are not left with half a tree.
  root = Json::Value();
  return false;
}
