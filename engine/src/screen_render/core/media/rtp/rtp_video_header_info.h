#pragma once
// What a depacketiser learns about one video packet.
#include <cstddef>
#include <cstdint>

enum VideoFrameType : int32_t {
  kEmptyFrame = 0,  // the packet carried no payload data
  kVideoFrameKey = 3,
  kVideoFrameDelta = 4,
};

enum RtpVideoCodec : int32_t {
  kRtpVideoNone = 0,
  kRtpVideoH264 = 1,
  kRtpVideoH265 = 2,
};

// The same three forms for H.264 (STAP-A, FU-A) and H.265 (AP, FU).
enum H264PacketizationKind : int32_t {
  kH264SingleNalu = 0,
  kH264StapA = 1,
  kH264FuA = 2,
};

struct H264NaluRecord {
  uint8_t type = 0;
  int32_t sps_id = -1;
  int32_t pps_id = -1;
  size_t offset = 0;  // of the NAL unit header byte within the RTP payload
  size_t size = 0;    // including the header byte
};

constexpr size_t kMaxNalusPerPacket = 10;

// Codec-specific part; H.265 uses the same layout and writes no NALU records.
struct RtpVideoHeaderH264 {
  // For an aggregation packet the type of its first NAL unit, for a fragment
  // the type of the fragmented NAL unit.
  uint8_t nalu_type = 0;
  H264PacketizationKind packetization_type = kH264SingleNalu;
  H264NaluRecord nalus[kMaxNalusPerPacket];
  size_t nalus_length = 0;
};

struct RtpVideoHeaderInfo {
  uint16_t width = 0;   // from a parsed SPS, else 0
  uint16_t height = 0;  // from a parsed SPS, else 0
  // The packet starts a NAL unit: single units and aggregation packets, or a
  // fragment with its S bit.
  bool is_first_packet = false;
  RtpVideoCodec codec = kRtpVideoNone;
  RtpVideoHeaderH264 codec_header;
};
