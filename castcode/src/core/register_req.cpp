/*
 * Nests the device's fields two levels deep, under "data" and then "deviceinfo", while seq and
 * token stay beside cmd at the top level.
 */
#include "core/register_req.h"

#include <nlohmann/json.hpp>

namespace castcode {

std::string RegisterReq::toJson() const {
  nlohmann::json deviceinfo = {
      {"devicecap", devicecap}, {"deviceid", deviceid}, {"devicetype", devicetype}, {"ips", ips}};
  return nlohmann::json{
      {"cmd", cmd}, {"data", {{"deviceinfo", std::move(deviceinfo)}}}, {"seq", seq}, {"token", token}}
      .dump();
}

}  // namespace castcode
