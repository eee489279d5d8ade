#include "common/comstruct/tavo_ip_conf.h"

#include "framework/logger.h"

namespace ovix_conn {

TavoIPConf::TavoIPConf(const TavoIPConf& other) { *this = other; }

TavoIPConf& TavoIPConf::operator=(const TavoIPConf& other) {
  if (this == &other) return *this;
  dhcp = other.dhcp;
  ip = dhcp ? std::string() : other.ip;
  mask = dhcp ? std::string() : other.mask;
  gw = dhcp ? std::string() : other.gw;
  return *this;
}

void TavoIPConf::decode(const Json::Value& object) {
  if (!object.isMember("dhcp") || object["dhcp"].isNull()) {
    OVIX_CONN_LOG(kLogError, "No dhcp value");
    return;
  }
  dhcp = object["dhcp"].asBool();
  if (object.isMember("ip") && !object["ip"].isNull()) ip = object["ip"].asString();
  if (object.isMember("mask") && !object["mask"].isNull()) mask = object["mask"].asString();
  if (object.isMember("gw") && !object["gw"].isNull()) gw = object["gw"].asString();
}

}  // namespace ovix_conn
