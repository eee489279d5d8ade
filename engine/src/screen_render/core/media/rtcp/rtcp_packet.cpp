/*
 * Provides what the packet classes share for writing: headers, space checks and handing full
 * buffers to a callback. A packet's Create appends at the index, and BuildInto flushes what
 * remains at the end.
 */
#include "core/media/rtcp/rtcp_packet.h"

#include "core/media/rtcp/byte_io.h"

namespace rtcp {

bool RtcpPacket::BuildInto(uint8_t* buffer, size_t max_length, PacketReadyCallback* callback) const {
  size_t index = 0;
  if (!Create(buffer, &index, max_length, callback)) return false;
  // Fails when Create wrote nothing, as there is then nothing to send.
  return FlushBuffer(buffer, &index, callback);
}

std::vector<uint8_t> RtcpPacket::ToBuffer() const {
  std::vector<uint8_t> out(BlockLength());
  size_t index = 0;
  // Without a callback nothing can be flushed, so the packet has to fit in BlockLength() bytes.
  if (!Create(out.data(), &index, out.size(), nullptr)) out.clear();
  out.resize(index);
  return out;
}

void RtcpPacket::CreateHeader(size_t count_or_format, uint8_t packet_type, size_t length_in_words,
                              uint8_t* buffer, size_t* index) {
  // Version 2 with no padding flag: a count of 2 gives 0x82.
  buffer[*index + 0] = static_cast<uint8_t>(0x80 | (count_or_format & 0x1F));
  buffer[*index + 1] = packet_type;
  WriteBigEndian16(&buffer[*index + 2], static_cast<uint16_t>(length_in_words));
  *index += 4;
}

bool RtcpPacket::FlushBuffer(uint8_t* packet, size_t* index, PacketReadyCallback* callback) {
  if (*index == 0 || callback == nullptr) return false;
  callback->OnPacketReady(packet, *index);
  *index = 0;
  return true;
}

bool RtcpPacket::MakeRoom(uint8_t* packet, size_t* index, size_t max_length,
                          PacketReadyCallback* callback) const {
  // Flushes once at most: if the packet does not fit an empty buffer either, the second flush
  // fails and ends the loop.
  while (*index + BlockLength() > max_length) {
    if (!FlushBuffer(packet, index, callback)) return false;
  }
  return true;
}

}  // namespace rtcp
