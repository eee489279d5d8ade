#pragma once
#include <cstdint>
#include <string>

#include "core/ovixcast2/ovixcast2_msg.h"

// "notify": a status report from the receiver to the sender of a call.
class OvixCast2Notify : public OvixCast2Msg {
 public:
  static constexpr const char* kName = "notify";

  OvixCast2Notify();
  OvixCast2Notify(const std::string& tokon, int32_t session, int32_t seq, int32_t status);

  std::string tokon;
  int32_t session = -1;
  int32_t status = 0;

 protected:
  const MsgSpec& spec() const override;
};
