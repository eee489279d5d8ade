#pragma once
#include <cstdint>

// Receive rates and discarded packets; nothing registers one on the live path.
class VCMReceiveStatisticsCallback {
 public:
  virtual void OnReceiveRatesUpdated(uint32_t bitRate, uint32_t frameRate) = 0;
  virtual void OnDiscardedPacketsUpdated(int discardedPackets) = 0;
  virtual ~VCMReceiveStatisticsCallback() = default;
};
