/*
 * Carries the Wi-Fi settings for a dongle from the host's record into an owned object, and from
 * there to JSON or back. The addressing part sits behind a pointer and is copied deeply, so two
 * pair objects never share it. Reading stops at the first missing mandatory member and keeps what
 * was read before it.
 */
#include "common/comstruct/tavo_pair_info.h"

#include "common/comstruct/field_text.h"
#include "framework/logger.h"
#include "shared_base/json_member.h"

namespace ovix_conn {
namespace {

bool present(const Json::Value& object, const char* key) { return ovix_base::jsonHas(object, key); }

}  // namespace

// A fresh object has an addressing part, so encode works on it without further setup.
TavoPairInfo::TavoPairInfo() : ip_info(std::make_unique<TavoIPConf>()) {}

TavoPairInfo::TavoPairInfo(const TavoPairInfo& other) { *this = other; }

TavoPairInfo& TavoPairInfo::operator=(const TavoPairInfo& other) {
  if (this == &other) return *this;
  ssid = other.ssid;
  password = other.password;
  local_ap = other.local_ap;
  wpa_mode = other.wpa_mode;
  receiver_ip = other.receiver_ip;
  device_id = other.device_id;
  ft = other.ft;
  dp_res = other.dp_res;
  ssid_hidden = other.ssid_hidden;
  // Goes through the TavoIPConf copy, so address texts are dropped under DHCP. A null part stays
  // null.
  ip_info = other.ip_info ? std::make_unique<TavoIPConf>(*other.ip_info) : nullptr;
  return *this;
}

// device_id keeps its earlier value, so reusing an object carries the old id along.
void TavoPairInfo::assignFrom(const OvixConnPairInfo& record) {
  ssid = fieldText(record.ssid);
  password = fieldText(record.password);
  receiver_ip = fieldText(record.receiverIp);
  wpa_mode = record.wpaMode;
  ft = record.ft;
  dp_res = record.dpRes;
  // The record holds these flags as numbers; any non-zero value counts as true.
  local_ap = record.localAp != 0;
  ssid_hidden = record.ssidHidden != 0;
  TavoIPConf conf;
  conf.dhcp = record.dhcp != 0;
  conf.ip = fieldText(record.ip);
  conf.mask = fieldText(record.mask);
  conf.gw = fieldText(record.gw);
  // Copying drops the address texts of a DHCP configuration.
  ip_info = std::make_unique<TavoIPConf>(conf);
}

void TavoPairInfo::encode(Json::Value& object) const {
  object["ssid"] = ssid;
  object["password"] = password;
  // A negative mode means unset and is left out, but 0 is a real value and is written.
  if (wpa_mode >= 0) object["wpa_mode"] = wpa_mode;
  if (!receiver_ip.empty()) object["receiver_ip"] = receiver_ip;
  object["ft"] = ft;
  object["local_ap"] = local_ap;
  // Only -1 means unset here; unlike wpa_mode, another negative value would be written.
  if (dp_res != -1) object["dp_res"] = dp_res;
  if (!device_id.empty()) object["device_id"] = device_id;
  object["ssid_hidden"] = ssid_hidden;
  // The members above are already in the object at this point; just "ip_info" is left out.
  if (!ip_info) {
    OVIX_CONN_LOG(kLogError, "No ip conf para");
    return;
  }
  Json::Value ip(Json::objectValue);
  if (!ip_info->dhcp) {
    ip["ip"] = ip_info->ip;
    ip["mask"] = ip_info->mask;
    ip["gw"] = ip_info->gw;
  }
  // Written in both cases because decode reads no addressing at all without it.
  ip["dhcp"] = ip_info->dhcp;
  object["ip_info"] = ip;
}

// True needs "ssid", "password" and "ip_info". On false the object may be partly filled: with
// "ip_info" missing, for example, the network name and password have already been replaced. Absent
// optional members keep their earlier values.
bool TavoPairInfo::decode(const Json::Value& object) {
  if (!present(object, "ssid")) {
    OVIX_CONN_LOG(kLogError, "No SSID info");
    return false;
  }
  ssid = object["ssid"].asString();
  if (!present(object, "password")) {
    OVIX_CONN_LOG(kLogError, "No password info");
    return false;
  }
  password = object["password"].asString();
  if (present(object, "wpa_mode")) wpa_mode = object["wpa_mode"].asInt();
  if (present(object, "receiver_ip")) receiver_ip = object["receiver_ip"].asString();
  if (present(object, "ft")) ft = object["ft"].asInt();
  if (present(object, "dp_res")) dp_res = object["dp_res"].asInt();
  if (present(object, "local_ap")) local_ap = object["local_ap"].asBool();
  if (present(object, "device_id")) device_id = object["device_id"].asString();
  if (present(object, "ssid_hidden")) ssid_hidden = object["ssid_hidden"].asBool();
  if (!present(object, "ip_info")) {
    OVIX_CONN_LOG(kLogError, "no ip info");
    return false;
  }
  // The part can be null after copying from a pair without one.
  if (!ip_info) ip_info = std::make_unique<TavoIPConf>();
  ip_info->decode(object["ip_info"]);
  // The addressing decode returns nothing, so a missing "dhcp" is logged there but still gives
  // true here.
  return true;
}

}  // namespace ovix_conn
