/*
 * Turns messages into text and back. Encoding lets the message's own toJson fill an object and
 * then writes it compactly; decoding parses the text and passes the value to the type's own
 * decode.
 */
#include "common/comstruct/ovix_conn_message.h"

#include <memory>

#include "shared_base/compact_json.h"
#include "shared_base/secret_mask.h"

namespace ovix_conn {
namespace {

constexpr const char* kMask = "******";

// Names may be UTF-8; dongles expect the bytes, not \u escapes.
std::string writeCompact(const Json::Value& object) { return ovix_base::writeCompactJson(object, false); }

}  // namespace

void OvixConnMessage::encode(std::string& out) const {
  Json::Value object(Json::objectValue);
  toJson(object);
  // Replaces whatever out held; nothing is appended.
  out = write(object);
}

void OvixConnMessage::decode(const char* text) {
  Json::Value value;
  // Null or unparsable text leaves the message as it was and reports nothing, so the caller cannot
  // tell from this call.
  if (text && parse(text, value)) decode(value);
}

std::string OvixConnMessage::write(const Json::Value& object) { return ovix_base::writeCompactJson(object); }

bool OvixConnMessage::parse(const std::string& text, Json::Value& out) {
  Json::Reader reader;
  return reader.parse(text, out, true);
}

std::string OvixConnMessage::logText(const Json::Value& object) {
  if (!object.isObject()) return writeCompact(object);
  return ovix_base::maskJsonSecrets(writeCompact(object), {"token", "password"}, kMask);
}

}  // namespace ovix_conn
