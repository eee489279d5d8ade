#pragma once
#include <cstdint>
#include <string>

#include "core/ovixcast2/ovixcast2_msg.h"

// "media_status": the receiver reports the packet loss it sees on a call.
class OvixCast2MediaStatus : public OvixCast2Msg {
 public:
  static constexpr const char* kName = "media_status";

  OvixCast2MediaStatus();
  OvixCast2MediaStatus(const std::string& tokon, int32_t seq, int32_t session, uint16_t audio_loserate,
                       uint16_t video_loserate);

  std::string tokon;
  int32_t session = 0;
  int32_t audio_loserate = 0;  // whole percent
  int32_t video_loserate = 0;

 protected:
  const MsgSpec& spec() const override;
};
