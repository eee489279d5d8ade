/*
 * Turns one depacketised RTP packet into the record that the jitter buffer stores, with its place
 * in the NAL unit worked out from the first-packet flag and the marker bit. The constructor copies
 * the header fields, then lets the codec step classify the packet, and last adjusts the timestamp
 * from that result.
 */
#include "core/media/jitter_buffer/vcm_packet.h"

VCMPacket::VCMPacket() = default;

VCMPacket::VCMPacket(const uint8_t* payload, size_t size, const RtpPacketHeaderInfo& header)
    : payloadType(header.header.payload_type),
      timestamp(header.header.timestamp),
      ntpTimeMs(header.ntp_time_ms),
      seqNum(header.header.sequence_number),
      dataPtr(payload),
      sizeBytes(payload == nullptr ? 0 : size),
      markerBit(header.header.marker),
      frameType(header.frame_type),
      isFirstPacket(header.video.is_first_packet),
      width(header.video.width),
      height(header.video.height),
      videoHeader(header.video) {
  // Must come before the timestamp shift below, which reads the completeNALU set here.
  TakeCodecInfo();
  // 0 is reserved for "no timestamp" further on.
  if (timestamp == 0) timestamp = 2;
  if (videoHeader.codec == kRtpVideoH264 && (completeNALU == kNaluComplete || completeNALU == kNaluEnd)) {
    // A marked SPS or PPS becomes a frame of its own just before the picture after it.
    const int kind = ParameterSetKind();
    // With a picture at 9000, a marked SPS sent at 9000 moves to 8998 and a marked PPS to 8999, so
    // they sort as SPS, PPS, picture.
    if (kind == 1) timestamp -= 2;
    if (kind == 2) timestamp -= 1;
  }
}

void VCMPacket::Reset() { *this = VCMPacket(); }

void VCMPacket::TakeCodecInfo() {
  if (videoHeader.codec != kRtpVideoH264 && videoHeader.codec != kRtpVideoH265) {
    codec = kVCMCodecUnknown;
    return;
  }
  isFirstPacket = videoHeader.is_first_packet;
  insertStartCode = isFirstPacket;
  if (isFirstPacket && markerBit) {
    completeNALU = kNaluComplete;
  } else if (isFirstPacket) {
    completeNALU = kNaluStart;
  } else if (markerBit) {
    completeNALU = kNaluEnd;
  } else {
    completeNALU = kNaluIncomplete;
  }
  codec = videoHeader.codec == kRtpVideoH264 ? kVCMCodecH264 : kVCMCodecH265;
}

int VCMPacket::ParameterSetKind() const {
  const RtpVideoHeaderH264& h = videoHeader.codec_header;
  const size_t count = h.nalus_length < kMaxNalusPerPacket ? h.nalus_length : kMaxNalusPerPacket;
  for (size_t i = 0; i < count; ++i) {
    const H264NaluRecord& nalu = h.nalus[i];
    // A record with neither id is passed over; the first SPS or PPS left decides, so a packet with
    // SPS then PPS counts as an SPS.
    if (nalu.sps_id == -1 && nalu.pps_id == -1) continue;
    if (nalu.type == 7) return 1;
    if (nalu.type == 8) return 2;
  }
  return 0;
}
