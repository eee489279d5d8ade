/*
 * Carries an error code together with the token digest; there is no session id among its fields.
 */
#pragma once
#include <cstdint>
#include <string>

#include "core/ovixcast2/ovixcast2_msg.h"

// "common_rsp": the receiver's answer to an "update".
class OvixCast2CommonRsp : public OvixCast2Msg {
 public:
  static constexpr const char* kName = "common_rsp";

  OvixCast2CommonRsp();
  OvixCast2CommonRsp(const std::string& tokon, int32_t error, int32_t seq);

  std::string tokon;
  // 0 unless a code is given.
  int32_t error = 0;

 protected:
  const MsgSpec& spec() const override;
};
