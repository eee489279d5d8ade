/*
 * Splits one packet off the front of a datagram, so that a caller can walk a compound datagram by
 * parsing again at NextPacket.
 */
#include "core/media/rtcp/common_header.h"

#include "core/media/rtcp/byte_io.h"

namespace rtcp {

bool CommonHeader::Parse(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kHeaderSizeBytes) return false;
  const uint8_t version = data[0] >> 6;
  if (version != 2) return false;
  const bool has_padding = (data[0] & 0x20) != 0;
  count_or_format_ = data[0] & 0x1F;
  packet_type_ = data[1];
  payload_size_ = static_cast<uint32_t>(ReadBigEndian16(&data[2])) * 4;
  payload_ = data + kHeaderSizeBytes;
  padding_size_ = 0;
  if (size < payload_size_ + kHeaderSizeBytes) return false;
  if (!has_padding) return true;
  if (payload_size_ == 0) return false;
  // The last payload byte counts the padding including itself, so neither 0 nor more than the
  // payload can be right.
  padding_size_ = payload_[payload_size_ - 1];
  if (padding_size_ == 0 || padding_size_ > payload_size_) return false;
  payload_size_ -= padding_size_;
  return true;
}

}  // namespace rtcp
