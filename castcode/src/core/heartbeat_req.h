#pragma once
#include <cstdint>
#include <string>

#include "core/common_json.h"

namespace castcode {

struct HeartbeatReq : CommonJson {
  HeartbeatReq() : CommonJson("heartbeat") {}

  std::string toJson() const override;

  std::string token;
  int32_t seq = 141;
  // A decimal number, sent as a string.
  std::string running_time = "0";
};

}  // namespace castcode
