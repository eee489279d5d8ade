#pragma once
// The per-stream RTP receiver: follows SSRC and CSRCs and drives the depacketiser.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/media/rtp/rtp_header_info.h"
#include "core/media/rtp/rtp_payload_registry.h"

class Clock;
class RtpData;
class RtpFeedback;

class RtpReceiver {
 public:
  // A null sink or feedback is replaced by one that does nothing.
  static std::unique_ptr<RtpReceiver> Create(Clock* clock, RtpData* incoming_payload_callback,
                                             RtpFeedback* incoming_messages_callback,
                                             RtpPayloadRegistry* rtp_payload_registry);

  virtual ~RtpReceiver() = default;
  virtual bool IncomingRtpPacket(const RtpHeaderInfo& rtp_header, const uint8_t* payload,
                                 size_t payload_length, const RtpPayloadSpecifics& payload_specific,
                                 bool in_order) = 0;
  // False until an in-order packet has set the last received timestamp.
  virtual bool LastTimestamp(uint32_t* timestamp) const = 0;
  virtual bool LastFrameTimeMs(int64_t* receive_time_ms) const = 0;
  virtual uint32_t CurrentSsrc() const = 0;
  // Number of CSRCs written.
  virtual int32_t CurrentCsrcs(uint32_t csrcs[kRtpCsrcSize]) const = 0;
};
