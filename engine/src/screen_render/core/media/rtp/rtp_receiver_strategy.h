#pragma once
// The media-specific half of the RTP receiver: turns a payload into what the sink gets.
#include <cstddef>
#include <cstdint>

#include "core/media/base/crit_section.h"
#include "core/media/rtp/rtp_packet_header_info.h"
#include "core/media/rtp/rtp_payload_registry.h"

class RtpData;

class RTPReceiverStrategy {
 public:
  explicit RTPReceiverStrategy(RtpData* data_callback) : data_callback_(data_callback) {}
  virtual ~RTPReceiverStrategy() = default;

  // 0 handed on, -1 failed.
  virtual int32_t ParseRtpPacket(RtpPacketHeaderInfo* rtp_header, const RtpPayloadSpecifics& specifics,
                                 bool is_red, const uint8_t* payload, size_t payload_length,
                                 int64_t timestamp_ms, bool is_first_packet) = 0;
  virtual bool ReportsCsrcChanges(uint8_t payload_type) const = 0;

 protected:
  CritSection crit_sect_;
  RtpPayloadSpecifics last_payload_;
  RtpData* const data_callback_;
};
