#pragma once
// Depacketises video payloads (H.264 or H.265) and hands them to the sink.
#include "core/media/rtp/rtp_receiver_strategy.h"

class RTPReceiverVideo : public RTPReceiverStrategy {
 public:
  explicit RTPReceiverVideo(RtpData* data_callback) : RTPReceiverStrategy(data_callback) {}

  int32_t ParseRtpPacket(RtpPacketHeaderInfo* rtp_header, const RtpPayloadSpecifics& specifics, bool is_red,
                         const uint8_t* payload, size_t payload_length, int64_t timestamp_ms,
                         bool is_first_packet) override;
  bool ReportsCsrcChanges(uint8_t) const override { return true; }
};
