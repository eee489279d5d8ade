/*
 * Pairs a key event with its answer. Each can be built complete for sending, or with defaults and
 * then filled by decode.
 */
#pragma once
#include "common/comstruct/ovix_conn_message.h"

namespace ovix_conn {

// "custom_key_event": a key on the dongle was used.
class OvixCustomKeyEvent : public OvixConnMessage {
 public:
  // With no arguments this is a message to decode into, with key type 1 and event type 0. It is
  // not explicit, so a bare int converts to an event where one is expected.
  OvixCustomKeyEvent(int seqValue = 0, int key = 1, int event = 0, std::string tokenValue = {})
      : OvixConnMessage("custom_key_event"),
        seq(seqValue),
        keyType(key),
        eventType(event),
        token(std::move(tokenValue)) {}
  using OvixConnMessage::decode;
  void decode(const Json::Value& value) override;
  void toJson(Json::Value& object) const override;

  int seq;
  int keyType;
  int eventType;
  std::string token;
};

// "key_event_rsp": unlike the other answers, its code is mandatory.
class OvixCustomKeyEventRsp : public OvixConnMessage {
 public:
  explicit OvixCustomKeyEventRsp(int seqValue = 0, int codeValue = 0, std::string tokenValue = {})
      : OvixConnMessage("key_event_rsp"), seq(seqValue), code(codeValue), token(std::move(tokenValue)) {}
  using OvixConnMessage::decode;
  void decode(const Json::Value& value) override;
  void toJson(Json::Value& object) const override;

  int seq;
  int code;
  std::string token;
};

}  // namespace ovix_conn
