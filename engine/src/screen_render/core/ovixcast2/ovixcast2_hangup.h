/*
 * Request that names a call by token digest and session id.
 */
#pragma once
#include <cstdint>
#include <string>

#include "core/ovixcast2/ovixcast2_msg.h"

// "hangup": either side ends a call.
class OvixCast2Hangup : public OvixCast2Msg {
 public:
  static constexpr const char* kName = "hangup";

  OvixCast2Hangup();
  OvixCast2Hangup(const std::string& tokon, int32_t session, int32_t seq);

  std::string tokon;
  // The same unset value that a call leg's m_sessionId starts with.
  int32_t session = -1;

 protected:
  const MsgSpec& spec() const override;
};
