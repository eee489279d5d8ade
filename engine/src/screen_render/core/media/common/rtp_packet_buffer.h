#pragma once
#include <cstdint>
#include <memory>

// One received datagram on its way through a reorder list.
struct RtpPacketBuffer {
  static constexpr uint32_t kCapacity = 1500;

  std::unique_ptr<uint8_t[]> data{new uint8_t[kCapacity]};
  uint32_t length = 0;
  // Unknown: the RTP receiver takes the arrival time from its own clock.
  int64_t packetTime = -1;
};
