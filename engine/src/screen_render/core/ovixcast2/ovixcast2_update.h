#pragma once
#include <cstdint>
#include <string>

#include "core/ovixcast2/ovixcast2_msg.h"

// "update": a control code for a call (key frame, pause, resume, renegotiation, ...).
class OvixCast2Update : public OvixCast2Msg {
 public:
  static constexpr const char* kName = "update";

  OvixCast2Update();
  OvixCast2Update(const std::string& tokon, int32_t session, int32_t seq, int32_t ctrl, int32_t value);

  std::string tokon;
  int32_t session = -1;
  int32_t ctrl = 0;
  int32_t value = 0;

 protected:
  const MsgSpec& spec() const override;
};
