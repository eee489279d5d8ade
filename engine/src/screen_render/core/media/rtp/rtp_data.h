#pragma once
// Receiver of depacketised payloads.
#include <cstddef>
#include <cstdint>

#include "core/media/rtp/rtp_packet_header_info.h"

class RtpData {
 public:
  virtual ~RtpData() = default;
  // 0 accepted, -1 failed. The bytes are valid only during the call.
  virtual int32_t OnReceivedPayloadData(const uint8_t* payload_data, size_t payload_size,
                                        const RtpPacketHeaderInfo* rtp_header) = 0;
  virtual bool OnRawPacket(const uint8_t* packet, size_t packet_length) = 0;
};
