#pragma once
// The payload types a stream knows, and the last one that arrived.
#include <cstdint>
#include <map>

#include "core/media/base/crit_section.h"
#include "core/media/rtp/rtp_feedback.h"
#include "core/media/rtp/rtp_header_info.h"
#include "core/media/rtp/rtp_video_header_info.h"

// The part of a payload description the receiver reads.
struct RtpPayloadSpecifics {
  RtpVideoCodec video_codec = kRtpVideoNone;
};

struct RtpPayload {
  char name[kRtpPayloadNameSize] = {};
  bool audio = false;
  RtpPayloadSpecifics specifics;
};

class RtpPayloadRegistry {
 public:
  static constexpr uint8_t kNoPayloadType = 255;

  // False when the payload type is not known.
  bool GetPayloadSpecifics(uint8_t payload_type, RtpPayloadSpecifics* specifics) const;
  void SetIncomingPayloadType(const RtpHeaderInfo& header);
  uint8_t LastReceivedPayloadType() const;

 private:
  mutable CritSection crit_sect_;
  std::map<uint8_t, RtpPayload> payload_type_map_;
  uint8_t incoming_payload_type_ = kNoPayloadType;
  uint8_t last_received_payload_type_ = kNoPayloadType;
  uint8_t last_received_media_payload_type_ = kNoPayloadType;
};
