#pragma once
// The common part of transport-layer and payload-specific feedback: sender and media SSRC
// come first in the payload.
#include <cstddef>
#include <cstdint>

#include "core/media/rtcp/rtcp_packet.h"

namespace rtcp {

class FeedbackPacket : public RtcpPacket {
 public:
  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  void SetMediaSsrc(uint32_t ssrc) { media_ssrc_ = ssrc; }
  uint32_t sender_ssrc() const { return sender_ssrc_; }
  uint32_t media_ssrc() const { return media_ssrc_; }

 protected:
  static constexpr size_t kCommonFeedbackLength = 8;
  void ParseFeedbackSsrcs(const uint8_t* payload);
  void WriteFeedbackSsrcs(uint8_t* destination) const;

 private:
  uint32_t sender_ssrc_ = 0;
  uint32_t media_ssrc_ = 0;
};

}  // namespace rtcp
