#pragma once
// The addressing part of the pairing information: DHCP, or a static address.
#include <json/json.h>

#include <string>

namespace ovix_conn {

class TavoIPConf {
 public:
  TavoIPConf() = default;
  // A DHCP configuration carries no address texts, so a copy of one drops them.
  TavoIPConf(const TavoIPConf& other);
  TavoIPConf& operator=(const TavoIPConf& other);
  virtual ~TavoIPConf() = default;

  void decode(const Json::Value& object);

  bool dhcp = false;
  std::string ip;
  std::string mask;
  std::string gw;
};

}  // namespace ovix_conn
