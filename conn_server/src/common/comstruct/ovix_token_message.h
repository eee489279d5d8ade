/*
 * Lets two messages without further content share their fields and JSON mapping; only the command
 * text tells them apart.
 */
#pragma once
#include "common/comstruct/ovix_conn_message.h"

namespace ovix_conn {

// The layout of "heartbeat" and "disconnect": seq and the token digest.
class OvixTokenMessage : public OvixConnMessage {
 public:
  OvixTokenMessage(std::string cmdName, int seqValue, std::string tokenValue)
      : OvixConnMessage(std::move(cmdName)), seq(seqValue), token(std::move(tokenValue)) {}
  using OvixConnMessage::decode;
  void decode(const Json::Value& value) override;
  void toJson(Json::Value& object) const override;

  int seq;
  std::string token;
};

class OvixHeartbeat : public OvixTokenMessage {
 public:
  // Explicit, so that a lone sequence number is not converted to a message by accident. The same
  // holds for the disconnect constructor.
  explicit OvixHeartbeat(int seqValue = 0, std::string tokenValue = {})
      : OvixTokenMessage("heartbeat", seqValue, std::move(tokenValue)) {}
};

class OvixDisconnect : public OvixTokenMessage {
 public:
  explicit OvixDisconnect(int seqValue = 0, std::string tokenValue = {})
      : OvixTokenMessage("disconnect", seqValue, std::move(tokenValue)) {}
};

}  // namespace ovix_conn
