#pragma once
// Receiver reference time report block of an XR (block type 4): one NTP time.
#include <cstddef>
#include <cstdint>

namespace rtcp {

class RrtrBlock {
 public:
  static constexpr uint8_t kBlockType = 4;
  static constexpr uint16_t kBlockLengthWords = 2;
  static constexpr size_t kLength = 12;

  void SetNtp(uint64_t ntp) { ntp_ = ntp; }
  uint64_t ntp() const { return ntp_; }

  void Parse(const uint8_t* block);
  void Create(uint8_t* destination) const;

 private:
  uint64_t ntp_ = 0;
};

}  // namespace rtcp
