#pragma once
// Builds depacketised H.264 / H.265 packets the way the RTP receive side hands them on.
#include <cstdint>
#include <vector>

#include "core/media/jitter_buffer/vcm_packet.h"
#include "core/media/rtp/rtp_packet_header_info.h"

namespace jb_test {

struct PacketSpec {
  uint16_t seq = 0;
  uint32_t timestamp = 9000;
  bool first = true;  // starts a NAL unit
  bool marker = true;
  VideoFrameType type = kVideoFrameDelta;
  RtpVideoCodec codec = kRtpVideoH264;
  H264PacketizationKind kind = kH264SingleNalu;
  uint8_t payloadType = 96;
};

inline RtpPacketHeaderInfo MakeHeader(const PacketSpec& s) {
  RtpPacketHeaderInfo h;
  h.header.sequence_number = s.seq;
  h.header.timestamp = s.timestamp;
  h.header.marker = s.marker;
  h.header.payload_type = s.payloadType;
  h.header.payload_type_frequency = 90000;
  h.frame_type = s.type;
  h.video.codec = s.codec;
  h.video.is_first_packet = s.first;
  h.video.codec_header.packetization_type = s.kind;
  return h;
}

// A payload of n bytes whose bytes all equal fill (the first byte a NAL header when fill < 0x80).
inline std::vector<uint8_t> Payload(size_t n, uint8_t fill) { return std::vector<uint8_t>(n, fill); }

// An H.264 STAP-A payload (aggregation header 24) with units of the given sizes.
inline std::vector<uint8_t> StapA(const std::vector<std::vector<uint8_t>>& units) {
  std::vector<uint8_t> out{24};
  for (const auto& u : units) {
    out.push_back(static_cast<uint8_t>(u.size() >> 8));
    out.push_back(static_cast<uint8_t>(u.size() & 0xFF));
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

// Keeps the payload alive beside the header as the insertion needs it.
struct OwnedPacket {
  std::vector<uint8_t> payload;
  RtpPacketHeaderInfo header;
  VCMPacket packet() const {
    return VCMPacket(payload.empty() ? nullptr : payload.data(), payload.size(), header);
  }
};

inline OwnedPacket Make(const PacketSpec& s, std::vector<uint8_t> payload) {
  OwnedPacket p{std::move(payload), MakeHeader(s)};
  if (p.payload.empty()) p.header.frame_type = kEmptyFrame;
  return p;
}

}  // namespace jb_test
