#pragma once
// Payload-specific feedback (packet type 206).
#include <cstdint>

#include "core/media/rtcp/feedback_packet.h"

namespace rtcp {

class Psfb : public FeedbackPacket {
 public:
  static constexpr uint8_t kPacketType = 206;
};

}  // namespace rtcp
