#pragma once
// The Wi-Fi network and addressing a dongle is told to use, as the "pair" of "connect_rsp".
#include <json/json.h>

#include <memory>
#include <string>

#include "common/comstruct/tavo_ip_conf.h"
#include "ovix_conn_server.h"

namespace ovix_conn {

class TavoPairInfo {
 public:
  static constexpr int kDefaultFt = 0x7FFFFFF;

  TavoPairInfo();
  TavoPairInfo(const TavoPairInfo& other);
  TavoPairInfo& operator=(const TavoPairInfo& other);
  virtual ~TavoPairInfo() = default;

  // Fills every field but device_id from the host's record.
  void assignFrom(const OvixConnPairInfo& record);
  void encode(Json::Value& object) const;
  bool decode(const Json::Value& object);

  std::string ssid;
  std::string password;
  bool local_ap = false;
  int wpa_mode = -1;
  std::string receiver_ip;
  std::string device_id;
  int ft = kDefaultFt;
  int dp_res = -1;
  bool ssid_hidden = false;
  std::unique_ptr<TavoIPConf> ip_info;
};

}  // namespace ovix_conn
