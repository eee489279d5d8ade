#pragma once
#include <cstdint>
#include <string>

#include "core/ovixcast2/ovixcast2_msg.h"

// "heart_beat": the sender's sign of life; the receiver answers under the same
// name and sets `kind` to a response on that answer.
class OvixCast2Heartbeat : public OvixCast2Msg {
 public:
  static constexpr const char* kName = "heart_beat";

  OvixCast2Heartbeat();
  OvixCast2Heartbeat(const std::string& tokon, int32_t session, int32_t seq);

  int32_t error = 0;
  std::string tokon;
  int32_t session = -1;

 protected:
  const MsgSpec& spec() const override;
};
