#pragma once
#include <memory>

#include "common/comstruct/ovix_conn_message.h"
#include "common/comstruct/tavo_pair_info.h"

namespace ovix_conn {

// "connect_rsp": the session token, keep-alive settings, receiver identity, pairing and update offer.
class OvixConnRsp : public OvixConnMessage {
 public:
  OvixConnRsp() : OvixConnMessage("connect_rsp") {}

  using OvixConnMessage::decode;
  void decode(const Json::Value& value) override;
  void toJson(Json::Value& object) const override;
  // Keeps its own copy; null leaves "pair" out.
  void setPair(const TavoPairInfo* info) { pair = info ? std::make_unique<TavoPairInfo>(*info) : nullptr; }

  int code = 0;
  int seq = 0;
  int seed = 0;
  std::string token;
  int keepaliveInterval = 0;
  int keepaliveProbes = 0;
  std::string receiverVersion;
  std::string receiverModel;
  int remoteFt = 0;
  std::string boxName;
  int tavoModel = 0;  // not written when 0
  std::unique_ptr<TavoPairInfo> pair;
  std::string tavoFirmVer;
  std::string tavoSoftVer;
  std::string fileMd5;
  std::string fileUrl;
};

}  // namespace ovix_conn
