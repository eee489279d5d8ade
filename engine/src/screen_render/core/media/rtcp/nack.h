#pragma once
// Generic NACK (205, format 1): lost sequence numbers packed as PID + 16-bit mask items.
// A long list is written as several NACK packets when the buffer runs out.
#include <cstdint>
#include <vector>

#include "core/media/rtcp/common_header.h"
#include "core/media/rtcp/rtpfb.h"

namespace rtcp {

class Nack : public Rtpfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 1;

  bool Parse(const CommonHeader& packet);

  void SetLostSequenceNumbers(const uint16_t* ids, size_t count);
  const std::vector<uint16_t>& packet_ids() const { return packet_ids_; }

  size_t BlockLength() const override;
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  static constexpr size_t kNackItemLength = 4;
  struct PackedNack {
    uint16_t first_pid;
    uint16_t bitmask;
  };

  void Pack();
  void Unpack();

  std::vector<PackedNack> packed_;
  std::vector<uint16_t> packet_ids_;
};

}  // namespace rtcp
