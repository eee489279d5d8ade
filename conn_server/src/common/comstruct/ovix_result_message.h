/*
 * Gives three answers one set of fields and one JSON mapping, so the types differ only in the
 * command text passed to the shared constructor.
 */
#pragma once
#include "common/comstruct/ovix_conn_message.h"

namespace ovix_conn {

// The layout of "heartbeat_rsp", "start_cast_rsp" and "end_cast_rsp": seq, result code, token digest.
class OvixResultMessage : public OvixConnMessage {
 public:
  OvixResultMessage(std::string cmdName, int seqValue, int codeValue, std::string tokenValue)
      : OvixConnMessage(std::move(cmdName)), seq(seqValue), code(codeValue), token(std::move(tokenValue)) {}
  using OvixConnMessage::decode;
  void decode(const Json::Value& value) override;
  void toJson(Json::Value& object) const override;

  int seq;
  int code;
  std::string token;
};

// Adds no state of its own. As decode does not compare "cmd", reading another answer's object
// would succeed just the same and keep this type's command text.
class OvixHeartbeatRsp : public OvixResultMessage {
 public:
  explicit OvixHeartbeatRsp(int seqValue = 0, int codeValue = 0, std::string tokenValue = {})
      : OvixResultMessage("heartbeat_rsp", seqValue, codeValue, std::move(tokenValue)) {}
};

class OvixStartCastRsp : public OvixResultMessage {
 public:
  // Explicit because the defaults make it callable with one int, which must not turn into a
  // message unnoticed.
  explicit OvixStartCastRsp(int seqValue = 0, int codeValue = 0, std::string tokenValue = {})
      : OvixResultMessage("start_cast_rsp", seqValue, codeValue, std::move(tokenValue)) {}
};

class OvixEndCastRsp : public OvixResultMessage {
 public:
  explicit OvixEndCastRsp(int seqValue = 0, int codeValue = 0, std::string tokenValue = {})
      : OvixResultMessage("end_cast_rsp", seqValue, codeValue, std::move(tokenValue)) {}
};

}  // namespace ovix_conn
