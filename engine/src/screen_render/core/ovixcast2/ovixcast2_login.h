#pragma once
#include <cstdint>
#include <string>

#include "core/ovixcast2/ovixcast2_msg.h"

// "login": a sender presents the common user name and asks for a session token.
class OvixCast2Login : public OvixCast2Msg {
 public:
  static constexpr const char* kName = "login";

  OvixCast2Login();
  OvixCast2Login(const std::string& user, const std::string& pass, int32_t seq);
  OvixCast2Login(const std::string& user, const std::string& pass, int32_t seq, const std::string& sender_id);

  int32_t ft = 0;  // not 0: the sender wants the transaction table
  std::string user;
  std::string pass;
  std::string sender_id;

 protected:
  const MsgSpec& spec() const override;
};
