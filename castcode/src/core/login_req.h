/*
 * Holds the fields of a login; the device id is set at construction, while checksum and timestamp
 * start empty and are filled in before serializing.
 */
#pragma once
#include <cstdint>
#include <string>

#include "core/common_json.h"

namespace castcode {

struct LoginReq : CommonJson {
  explicit LoginReq(std::string deviceId) : CommonJson("login"), deviceid(std::move(deviceId)) {}

  std::string toJson() const override;

  int32_t ctype = 101;
  std::string deviceid;
  std::string checksum;
  std::string timestamp;
};

}  // namespace castcode
