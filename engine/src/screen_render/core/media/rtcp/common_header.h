#pragma once
// The 4-byte header every RTCP packet starts with, as parsed out of a datagram.
#include <cstddef>
#include <cstdint>

namespace rtcp {

class CommonHeader {
 public:
  static constexpr size_t kHeaderSizeBytes = 4;

  // Checks version and length against `size`; the padding, when flagged, is taken off the payload.
  bool Parse(const uint8_t* data, size_t size);

  uint8_t type() const { return packet_type_; }
  // The count field: report count, or the feedback message type.
  uint8_t count() const { return count_or_format_; }
  uint8_t fmt() const { return count_or_format_; }
  size_t payload_size_bytes() const { return payload_size_; }
  size_t padding_size() const { return padding_size_; }
  const uint8_t* payload() const { return payload_; }
  // Where the next packet of a compound datagram begins.
  const uint8_t* NextPacket() const { return payload_ + payload_size_ + padding_size_; }

 private:
  uint8_t packet_type_ = 0;
  uint8_t count_or_format_ = 0;
  uint8_t padding_size_ = 0;
  uint32_t payload_size_ = 0;
  const uint8_t* payload_ = nullptr;
};

}  // namespace rtcp
