/*
 * Reads and writes the REMB message, whose bitrate travels as an 18-bit mantissa and a 6-bit
 * exponent. Create shifts the bitrate down until it fits the mantissa, and Parse shifts it back
 * up, so large values lose their low bits on the way. The SSRC list follows the 16-byte fixed
 * part, with its length in a single byte.
 */
#include "core/media/rtcp/remb.h"

#include "core/media/rtcp/byte_io.h"

namespace rtcp {

namespace {
constexpr uint32_t kUniqueIdentifier = 0x52454D42;  // "REMB"
constexpr size_t kRembBaseLength = 16;
constexpr uint64_t kMaxMantissa = 0x3FFFF;
}  // namespace

bool Remb::Parse(const CommonHeader& packet) {
  const size_t size = packet.payload_size_bytes();
  if (size < kRembBaseLength) return false;
  const uint8_t* p = packet.payload();
  if (ReadBigEndian32(&p[8]) != kUniqueIdentifier) return false;
  const uint8_t number_of_ssrcs = p[12];
  // The size must match exactly: 3 SSRCs mean 28 bytes, no more and no less.
  if (size != kRembBaseLength + number_of_ssrcs * 4u) return false;
  ParseFeedbackSsrcs(p);
  const uint8_t exponent = p[13] >> 2;
  const uint64_t mantissa = (static_cast<uint32_t>(p[13] & 0x03) << 16) | ReadBigEndian16(&p[14]);
  bitrate_bps_ = mantissa << exponent;
  if ((bitrate_bps_ >> exponent) != mantissa) return false;  // shifted out of 64 bits
  ssrcs_.clear();
  ssrcs_.reserve(number_of_ssrcs);
  for (size_t i = 0; i < number_of_ssrcs; ++i) ssrcs_.push_back(ReadBigEndian32(&p[kRembBaseLength + 4 * i]));
  return true;
}

bool Remb::SetSsrcList(std::vector<uint32_t> ssrcs) {
  if (ssrcs.size() > kMaxNumberOfSsrcs) return false;
  ssrcs_ = std::move(ssrcs);
  return true;
}

size_t Remb::BlockLength() const {
  return CommonHeader::kHeaderSizeBytes + kRembBaseLength + 4 * ssrcs_.size();
}

bool Remb::Create(uint8_t* packet, size_t* index, size_t max_length, PacketReadyCallback* callback) const {
  if (!MakeRoom(packet, index, max_length, callback)) return false;
  CreateHeader(kFeedbackMessageType, kPacketType, LengthInWords(), packet, index);
  WriteFeedbackSsrcs(&packet[*index]);
  WriteBigEndian32(&packet[*index + 8], kUniqueIdentifier);
  uint64_t mantissa = bitrate_bps_;
  uint8_t exponent = 0;
  // 1000000 is halved twice to 250000 with exponent 2. A full 64-bit value needs 46 halvings, so
  // the exponent stays within its six bits.
  while (mantissa > kMaxMantissa) {
    mantissa >>= 1;
    ++exponent;
  }
  packet[*index + 12] = static_cast<uint8_t>(ssrcs_.size());
  // The exponent fills the upper six bits and the mantissa's top two bits the rest; its other 16
  // bits go into the next two bytes.
  packet[*index + 13] = static_cast<uint8_t>((exponent << 2) | (mantissa >> 16));
  WriteBigEndian16(&packet[*index + 14], static_cast<uint16_t>(mantissa & 0xFFFF));
  *index += kRembBaseLength;
  for (uint32_t ssrc : ssrcs_) {
    WriteBigEndian32(&packet[*index], ssrc);
    *index += 4;
  }
  return true;
}

}  // namespace rtcp
