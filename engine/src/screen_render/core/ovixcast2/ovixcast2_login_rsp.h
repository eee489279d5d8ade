#pragma once
#include <cstdint>
#include <string>

#include "core/ovixcast2/ovixcast2_msg.h"

// "login_rsp": the receiver's answer with the raw session token.
class OvixCast2LoginRsp : public OvixCast2Msg {
 public:
  static constexpr const char* kName = "login_rsp";

  OvixCast2LoginRsp();
  OvixCast2LoginRsp(const std::string& tokon, int32_t error, int32_t seq);

  int32_t ft = 0;
  std::string tokon;
  int32_t error = 0;
  int32_t version = 0;

 protected:
  const MsgSpec& spec() const override;
};
