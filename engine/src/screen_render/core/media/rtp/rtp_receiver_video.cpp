/*
 * Strips the padding from a payload, has the codec's depacketiser parse it and passes the result
 * to the sink before returning. A payload without data skips the parser but still reaches the sink
 * as an empty frame.
 */
#include "core/media/rtp/rtp_receiver_video.h"

#include <memory>

#include "common/logger.h"
#include "core/media/rtp/parsed_rtp_payload.h"
#include "core/media/rtp/rtp_data.h"
#include "core/media/rtp/rtp_format.h"

int32_t RTPReceiverVideo::ParseRtpPacket(RtpPacketHeaderInfo* rtp_header,
                                         const RtpPayloadSpecifics& specifics, bool is_red,
                                         const uint8_t* payload, size_t payload_length, int64_t timestamp_ms,
                                         bool is_first_packet) {
  (void)is_red;
  (void)timestamp_ms;
  // Set ahead of the empty check, so that an empty packet still tells the sink its codec.
  rtp_header->video.codec = specifics.video_codec;
  const size_t padding = rtp_header->header.padding_length;
  const size_t payload_data_length = payload_length > padding ? payload_length - padding : 0;

  if (payload == nullptr || payload_data_length == 0) {
    rtp_header->frame_type = kEmptyFrame;
    return data_callback_->OnReceivedPayloadData(nullptr, 0, rtp_header) == 0 ? 0 : -1;
  }

  // Created and freed per packet; a codec without a depacketiser fails here, before the sink sees
  // anything.
  std::unique_ptr<RtpDepacketizer> depacketizer(RtpDepacketizer::Create(rtp_header->video.codec));
  if (!depacketizer) return -1;
  rtp_header->video.is_first_packet = is_first_packet;
  ParsedRtpPayload parsed;
  if (!depacketizer->Parse(&parsed, payload, payload_data_length)) {
    LOG_I("RTPReceiverVideo::ParseRtpPacket, RtpDepacketizer Parse failed");
    return -1;
  }
  rtp_header->frame_type = parsed.frame_type;
  // Replaces the whole video header, codec and first-packet flag included, with the parser's.
  rtp_header->video = parsed.video_header;
  return data_callback_->OnReceivedPayloadData(parsed.payload, parsed.payload_length, rtp_header) == 0 ? 0
                                                                                                       : -1;
}
