/*
 * Reads and writes full intra requests as 8-byte items behind the common feedback part. Parse
 * replaces the request list, while Create writes the packet whole after MakeRoom has found space
 * for it.
 */
#include "core/media/rtcp/fir.h"

#include "common/logger.h"
#include "core/media/rtcp/byte_io.h"

namespace rtcp {

bool Fir::Parse(const CommonHeader& packet) {
  const size_t size = packet.payload_size_bytes();
  // The common feedback and at least one request.
  if (size < kCommonFeedbackLength + kFciLength) {
    LOG_E("Packet is too small to be a valid FIR packet.");
    return false;
  }
  // The common part is 8 bytes as well, so the whole payload has to be a multiple of the item
  // size.
  if (size % kFciLength != 0) {
    LOG_E("Invalid size for a valid FIR packet.");
    return false;
  }
  ParseFeedbackSsrcs(packet.payload());
  // One unit is the SSRC pair: a payload of 24 bytes holds 2 requests.
  const size_t count = size / kFciLength - 1;
  const uint8_t* p = packet.payload() + kCommonFeedbackLength;
  items_.resize(count);
  for (Request& r : items_) {
    r.ssrc = ReadBigEndian32(&p[0]);
    r.seq_nr = p[4];
    p += kFciLength;
  }
  return true;
}

size_t Fir::BlockLength() const {
  return CommonHeader::kHeaderSizeBytes + kCommonFeedbackLength + kFciLength * items_.size();
}

bool Fir::Create(uint8_t* packet, size_t* index, size_t max_length, PacketReadyCallback* callback) const {
  if (!MakeRoom(packet, index, max_length, callback)) return false;
  CreateHeader(kFeedbackMessageType, kPacketType, LengthInWords(), packet, index);
  WriteFeedbackSsrcs(&packet[*index]);
  *index += kCommonFeedbackLength;
  for (const Request& r : items_) {
    WriteBigEndian32(&packet[*index], r.ssrc);
    packet[*index + 4] = r.seq_nr;
    // The item's last three bytes are cleared because the buffer may still hold an earlier packet.
    packet[*index + 5] = 0;
    packet[*index + 6] = 0;
    packet[*index + 7] = 0;
    *index += kFciLength;
  }
  return true;
}

}  // namespace rtcp
