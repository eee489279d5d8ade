#pragma once
#include <bitset>
#include <cstdint>

// Hands out the local RTP ports of media sockets: ports of the parity of the
// range minimum only, so that port + 1 stays free for RTCP.
class OvixCastPortManager {
 public:
  static constexpr uint16_t kDefaultMin = 20000;
  static constexpr uint16_t kDefaultMax = 20099;
  static constexpr uint32_t kMaxSpan = 1000;

  static OvixCastPortManager& instance();

  // Tests build their own; the engine uses instance().
  OvixCastPortManager() = default;

  // 0 when every candidate of the range is in use.
  uint16_t GetFreePort();
  void ReleasePort(uint16_t port);
  void setPortRange(uint16_t minimum, uint16_t maximum);

  uint16_t minimum() const { return min_; }
  uint16_t maximum() const { return max_; }

 private:
  bool inRange(uint32_t port) const { return port >= min_ && port <= max_ && port - min_ < kMaxSpan; }
  void advanceCursor();

  std::bitset<kMaxSpan> used_;
  uint16_t cursor_ = kDefaultMin;
  uint16_t min_ = kDefaultMin;
  uint16_t max_ = kDefaultMax;
};
