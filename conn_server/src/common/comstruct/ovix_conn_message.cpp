#include "common/comstruct/ovix_conn_message.h"

#include <memory>

namespace ovix_conn {
namespace {

constexpr const char* kMask = "******";

std::string writeCompact(const Json::Value& object) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["commentStyle"] = "None";
  // Names may be UTF-8; dongles expect the bytes, not \u escapes.
  builder["emitUTF8"] = true;
  return Json::writeString(builder, object);
}

}  // namespace

void OvixConnMessage::encode(std::string& out) const {
  Json::Value object(Json::objectValue);
  toJson(object);
  out = write(object);
}

void OvixConnMessage::decode(const char* text) {
  Json::Value value;
  if (text && parse(text, value)) decode(value);
}

std::string OvixConnMessage::write(const Json::Value& object) { return writeCompact(object) + "\n"; }

bool OvixConnMessage::parse(const std::string& text, Json::Value& out) {
  Json::Reader reader;
  return reader.parse(text, out, true);
}

std::string OvixConnMessage::logText(const Json::Value& object) {
  if (!object.isObject()) return writeCompact(object);
  Json::Value masked = object;
  if (masked.isMember("token")) masked["token"] = kMask;
  if (masked.isMember("pair") && masked["pair"].isObject() && masked["pair"].isMember("password")) {
    masked["pair"]["password"] = kMask;
  }
  return writeCompact(masked);
}

}  // namespace ovix_conn
