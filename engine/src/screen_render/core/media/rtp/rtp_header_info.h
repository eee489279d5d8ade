#pragma once
// The parsed fixed RTP header and the values of its one-byte extensions.
#include <cstddef>
#include <cstdint>

constexpr size_t kRtpCsrcSize = 15;

struct RtpHeaderExtensionInfo {
  bool has_transmission_time_offset = false;
  int32_t transmission_time_offset = 0;  // signed 24-bit
  bool has_absolute_send_time = false;
  uint32_t absolute_send_time = 0;  // 24-bit, 6.18 fixed-point seconds
  bool has_transport_sequence_number = false;
  uint16_t transport_sequence_number = 0;
};

struct RtpHeaderInfo {
  bool marker = false;
  uint8_t payload_type = 0;
  uint16_t sequence_number = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  uint8_t csrc_count = 0;
  uint32_t csrcs[kRtpCsrcSize] = {};
  size_t padding_length = 0;
  // 12 + 4 * CSRCs, plus 4 + the extension data when the X bit is set.
  size_t header_length = 0;
  int32_t payload_type_frequency = 0;
  RtpHeaderExtensionInfo extension;
};
