#pragma once
// Base of the dongle protocol's JSON messages: one object per datagram, named by "cmd".
#include <json/json.h>

#include <string>

namespace ovix_conn {

class OvixConnMessage {
 public:
  explicit OvixConnMessage(std::string cmdName) : cmd(std::move(cmdName)) {}
  virtual ~OvixConnMessage() = default;

  // Compact JSON, members in key order, bytes of 0x80 and above unchanged, then a line feed.
  virtual void encode(std::string& out) const;
  virtual void decode(const Json::Value& /*value*/) {}
  // Parses (comments allowed) and decodes; jsoncpp throws on a member of the wrong type.
  virtual void decode(const char* text);
  // The object encode writes, "cmd" included.
  virtual void toJson(Json::Value& object) const = 0;

  static std::string write(const Json::Value& object);
  static bool parse(const std::string& text, Json::Value& out);
  // The text for the log: "token" and the pair's "password" are masked.
  static std::string logText(const Json::Value& object);

  std::string cmd;
};

}  // namespace ovix_conn
