/*
 * Declares the request that opens a session; it starts with zeros and empty texts and is filled by
 * decode or by direct assignment to its public fields.
 */
#pragma once
#include "common/comstruct/ovix_conn_message.h"

namespace ovix_conn {

// "connect": a dongle asks for a session.
class OvixConnect : public OvixConnMessage {
 public:
  OvixConnect() : OvixConnMessage("connect") {}
  using OvixConnMessage::decode;
  void decode(const Json::Value& value) override;
  void toJson(Json::Value& object) const override;

  int seed = 0;
  std::string deviceid;
  int seq = 0;
  int ft = 0;
  std::string version;
  std::string model;
  std::string senderip;
  int hardware = 0;
};

}  // namespace ovix_conn
