#pragma once
// A compound packet that owns its packets and sends what it writes through SendRtcp.
#include <cstddef>
#include <memory>
#include <vector>

#include "core/media/rtcp/compound_packet.h"

class SendRtcp;

namespace rtcp {

class PacketContainer : public CompoundPacket, public RtcpPacket::PacketReadyCallback {
 public:
  static constexpr size_t kBufferSize = 1500;

  explicit PacketContainer(SendRtcp* transport) : transport_(transport) {}

  void Append(std::unique_ptr<RtcpPacket> packet);
  void OnPacketReady(uint8_t* data, size_t length) override;
  // Bytes the transport took; 0 is a failure.
  size_t SendAll(size_t max_length);

 private:
  SendRtcp* const transport_;
  size_t bytes_sent_ = 0;
  std::vector<std::unique_ptr<RtcpPacket>> owned_;
};

}  // namespace rtcp
