/*
 * Makes a list of packets act as one: lengths are summed, and the packets write themselves in turn
 * at a shared index that carries the position onward.
 */
#include "core/media/rtcp/compound_packet.h"

namespace rtcp {

size_t CompoundPacket::BlockLength() const {
  size_t length = 0;
  for (const RtcpPacket* p : appended_packets_) length += p->BlockLength();
  return length;
}

bool CompoundPacket::Create(uint8_t* packet, size_t* index, size_t max_length,
                            PacketReadyCallback* callback) const {
  for (const RtcpPacket* p : appended_packets_) {
    if (!p->Create(packet, index, max_length, callback)) return false;
  }
  return true;
}

}  // namespace rtcp
