#pragma once
// Where the RTCP module reports each measured round-trip time.
#include <cstdint>

class RtcpRttStats {
 public:
  virtual void OnRttUpdate(int64_t rtt_ms) = 0;
  virtual int64_t LastProcessedRtt() const = 0;
  virtual ~RtcpRttStats() = default;
};
