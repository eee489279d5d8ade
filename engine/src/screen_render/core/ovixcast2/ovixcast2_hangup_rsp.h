#pragma once
#include <cstdint>
#include <string>

#include "core/ovixcast2/ovixcast2_msg.h"

// "hangup_rsp": the receiver's answer to a hang-up it could not serve.
class OvixCast2HangupRsp : public OvixCast2Msg {
 public:
  static constexpr const char* kName = "hangup_rsp";

  OvixCast2HangupRsp();
  OvixCast2HangupRsp(const std::string& tokon, int32_t session, int32_t seq, int32_t error);

  std::string tokon;
  int32_t session = -1;
  int32_t error = 0;

 protected:
  const MsgSpec& spec() const override;
};
