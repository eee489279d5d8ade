#pragma once
// Transport-layer feedback (packet type 205).
#include <cstdint>

#include "core/media/rtcp/feedback_packet.h"

namespace rtcp {

class Rtpfb : public FeedbackPacket {
 public:
  static constexpr uint8_t kPacketType = 205;
};

}  // namespace rtcp
