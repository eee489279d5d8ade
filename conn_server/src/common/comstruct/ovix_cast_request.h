/*
 * Gives the two cast requests one shared set of fields, so they differ only in the command text
 * their constructors hand down. A message is either built from values for sending or built with
 * the defaults and then filled by decode.
 */
#pragma once
#include "common/comstruct/ovix_conn_message.h"

namespace ovix_conn {

// The layout of "start_cast" and "end_cast": seq, the cast target and the token digest.
class OvixCastRequest : public OvixConnMessage {
 public:
  OvixCastRequest(std::string cmdName, int seqValue, int port, std::string ip, std::string tokenValue)
      : OvixConnMessage(std::move(cmdName)),
        seq(seqValue),
        receiverPort(port),
        receiverIp(std::move(ip)),
        token(std::move(tokenValue)) {}
  using OvixConnMessage::decode;
  // Takes the already parsed value. The using line above keeps the base's text overload visible,
  // which this declaration would otherwise hide.
  void decode(const Json::Value& value) override;
  void toJson(Json::Value& object) const override;

  int seq;
  int receiverPort;
  std::string receiverIp;
  std::string token;
};

class OvixStartCast : public OvixCastRequest {
 public:
  explicit OvixStartCast(int seqValue = 0, int port = 0, std::string ip = {}, std::string tokenValue = {})
      : OvixCastRequest("start_cast", seqValue, port, std::move(ip), std::move(tokenValue)) {}
};

class OvixEndCast : public OvixCastRequest {
 public:
  explicit OvixEndCast(int seqValue = 0, int port = 0, std::string ip = {}, std::string tokenValue = {})
      : OvixCastRequest("end_cast", seqValue, port, std::move(ip), std::move(tokenValue)) {}
};

}  // namespace ovix_conn
