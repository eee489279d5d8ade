#pragma once
// Base of the second-generation signalling messages: "msg", its kind and "seq".
// Each concrete message lists its body keys in one table (ovixcast2_msg_key.h);
// encoding and decoding are written once, here, over that table.
#include <cstdint>
#include <string>

namespace Json {
class Value;
}

struct MsgSpec;

class OvixCast2Msg {
 public:
  // `kind` of a message.
  static constexpr int32_t kRequest = 0;
  static constexpr int32_t kResponse = 1;
  // Extra result of `classify`.
  static constexpr int32_t kUnknown = 2;

  virtual ~OvixCast2Msg();

  // Replaces `out` with the wire text: compact JSON, keys in byte order, one "\n".
  virtual void encode(std::string& out) const;
  // Fills the fields from a parsed object. Stops at the first absent (or wrongly
  // typed) required key with one ERROR line, leaving the message partly filled.
  // Never throws.
  virtual void decode(const Json::Value& root);
  // Parses `text` and decodes it; unparseable text changes nothing.
  virtual void decode(const char* text);

  // 0 request, 1 response, 2 unknown; a "heart_beat" is a response only when
  // `isReply` says so.
  static int32_t classify(const std::string& name, bool isReply);

  std::string msg;
  int32_t kind;
  int32_t seq;

 protected:
  OvixCast2Msg(const char* name, int32_t kind, int32_t seq = 0);
  // The class's key table.
  virtual const MsgSpec& spec() const = 0;
};
