/*
 * Copies and reads the addressing settings. Copying drops the address texts under DHCP, while
 * decoding keeps them if the JSON has them.
 */
#include "common/comstruct/tavo_ip_conf.h"

#include "framework/logger.h"
#include "shared_base/json_member.h"

namespace ovix_conn {

TavoIPConf::TavoIPConf(const TavoIPConf& other) { *this = other; }

TavoIPConf& TavoIPConf::operator=(const TavoIPConf& other) {
  // More than a shortcut: under DHCP the lines below would erase the object's own texts.
  if (this == &other) return *this;
  dhcp = other.dhcp;
  ip = dhcp ? std::string() : other.ip;
  mask = dhcp ? std::string() : other.mask;
  gw = dhcp ? std::string() : other.gw;
  return *this;
}

void TavoIPConf::decode(const Json::Value& object) {
  // Without "dhcp" the other members are not read and the object stays unchanged.
  if (!ovix_base::jsonHas(object, "dhcp")) {
    OVIX_CONN_LOG(kLogError, "No dhcp value");
    return;
  }
  dhcp = object["dhcp"].asBool();
  if (ovix_base::jsonHas(object, "ip")) ip = object["ip"].asString();
  if (ovix_base::jsonHas(object, "mask")) mask = object["mask"].asString();
  if (ovix_base::jsonHas(object, "gw")) gw = object["gw"].asString();
}

}  // namespace ovix_conn
