#pragma once
#include <cstdint>

// Asks the sender to resend packets (an RTCP NACK).
class VCMPacketRequestCallback {
 public:
  virtual int32_t ResendPackets(const uint16_t* sequenceNumbers, uint16_t length) = 0;
  virtual ~VCMPacketRequestCallback() = default;
};
