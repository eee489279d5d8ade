/*
 * Moves the sender and media SSRC between the object and the first 8 payload bytes, whose presence
 * the calling packet class must ensure.
 */
#include "core/media/rtcp/feedback_packet.h"

#include "core/media/rtcp/byte_io.h"

namespace rtcp {

void FeedbackPacket::ParseFeedbackSsrcs(const uint8_t* payload) {
  sender_ssrc_ = ReadBigEndian32(&payload[0]);
  media_ssrc_ = ReadBigEndian32(&payload[4]);
}

void FeedbackPacket::WriteFeedbackSsrcs(uint8_t* destination) const {
  WriteBigEndian32(&destination[0], sender_ssrc_);
  WriteBigEndian32(&destination[4], media_ssrc_);
}

}  // namespace rtcp
