/*
 * Declares the notice that carries a receiver's new name together with the sequence number and
 * token.
 */
#pragma once
#include "common/comstruct/ovix_conn_message.h"

namespace ovix_conn {

// "new_box_name": the receiver was renamed.
class OvixNewBoxName : public OvixConnMessage {
 public:
  // The strings are taken by value and moved in, so a caller passing a temporary pays for no copy.
  explicit OvixNewBoxName(int seqValue = 0, std::string name = {}, std::string tokenValue = {})
      : OvixConnMessage("new_box_name"),
        seq(seqValue),
        boxName(std::move(name)),
        token(std::move(tokenValue)) {}
  using OvixConnMessage::decode;
  void decode(const Json::Value& value) override;
  void toJson(Json::Value& object) const override;

  int seq;
  std::string boxName;
  std::string token;
};

}  // namespace ovix_conn
