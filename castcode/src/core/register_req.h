/*
 * Holds the fields of a registration: device id and addresses come from the constructor, while the
 * token starts empty and can be replaced through setToken, so one object can serve several logins.
 */
#pragma once
#include <cstdint>
#include <string>

#include "core/common_json.h"

namespace castcode {

struct RegisterReq : CommonJson {
  RegisterReq(std::string deviceId, std::string addresses)
      : CommonJson("reg"), deviceid(std::move(deviceId)), ips(std::move(addresses)) {}

  std::string toJson() const override;
  void setToken(const std::string& value) { token = value; }

  // A string here, unlike the heartbeat's number.
  std::string seq = "1";
  std::string token;
  int32_t devicecap = 0;
  std::string deviceid;
  int32_t devicetype = 0;
  std::string ips;
};

}  // namespace castcode
