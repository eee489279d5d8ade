#include "core/media/rtcp/packet_container.h"

#include <algorithm>

#include "core/media/rtp/send_rtcp.h"

namespace rtcp {

void PacketContainer::Append(std::unique_ptr<RtcpPacket> packet) {
  CompoundPacket::Append(packet.get());
  owned_.push_back(std::move(packet));
}

void PacketContainer::OnPacketReady(uint8_t* data, size_t length) {
  // Only a positive result is a datagram that left; -1 is a failed send.
  if (transport_->SendRtcpPacket(data, static_cast<uint32_t>(length)) > 0) bytes_sent_ += length;
}

size_t PacketContainer::SendAll(size_t max_length) {
  uint8_t buffer[kBufferSize] = {};
  BuildInto(buffer, std::min(max_length, kBufferSize), this);
  return bytes_sent_;
}

}  // namespace rtcp
