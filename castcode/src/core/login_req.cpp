/*
 * Writes the login with the device's fields nested under "data", so that cmd alone stays at the
 * top level.
 */
#include "core/login_req.h"

#include <nlohmann/json.hpp>

namespace castcode {

std::string LoginReq::toJson() const {
  nlohmann::json data = {
      {"checksum", checksum}, {"ctype", ctype}, {"deviceid", deviceid}, {"timestamp", timestamp}};
  return nlohmann::json{{"cmd", cmd}, {"data", std::move(data)}}.dump();
}

}  // namespace castcode
