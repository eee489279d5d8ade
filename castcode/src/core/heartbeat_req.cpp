/*
 * Serializes the heartbeat through nlohmann::json, whose default object type writes keys in
 * alphabetical order.
 */
#include "core/heartbeat_req.h"

#include <nlohmann/json.hpp>

namespace castcode {

std::string HeartbeatReq::toJson() const {
  return nlohmann::json{{"cmd", cmd}, {"running_time", running_time}, {"seq", seq}, {"token", token}}.dump();
}

}  // namespace castcode
