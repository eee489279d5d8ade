#pragma once
// Packets written back to back in append order; it does not own them.
#include <vector>

#include "core/media/rtcp/rtcp_packet.h"

namespace rtcp {

class CompoundPacket : public RtcpPacket {
 public:
  void Append(RtcpPacket* packet) { appended_packets_.push_back(packet); }

  size_t BlockLength() const override;
  // Stops at the first packet that cannot be written; what was handed over stays sent.
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 protected:
  std::vector<RtcpPacket*> appended_packets_;
};

}  // namespace rtcp
