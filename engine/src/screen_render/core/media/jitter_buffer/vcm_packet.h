#pragma once
#include <cstddef>
#include <cstdint>

#include "core/media/jitter_buffer/vcm_codec_type.h"
#include "core/media/rtp/rtp_packet_header_info.h"

// Where a packet lies within its NAL unit.
enum VCMNaluCompleteness : int32_t {
  kNaluComplete = 1,
  kNaluStart = 2,
  kNaluIncomplete = 3,
  kNaluEnd = 4,
};

// One depacketised RTP packet as the jitter buffer takes it in.
struct VCMPacket {
  VCMPacket();
  // The payload stays the caller's (valid only during the insertion); a frame's copy
  // points into the frame's buffer.
  VCMPacket(const uint8_t* payload, size_t size, const RtpPacketHeaderInfo& header);

  void Reset();

  uint8_t payloadType = 0;
  uint32_t timestamp = 0;
  int64_t ntpTimeMs = -1;
  uint16_t seqNum = 0;
  const uint8_t* dataPtr = nullptr;
  size_t sizeBytes = 0;
  bool markerBit = false;
  VideoFrameType frameType = kEmptyFrame;
  VCMCodecType codec = kVCMCodecUnknown;
  bool isFirstPacket = false;
  VCMNaluCompleteness completeNALU = kNaluComplete;
  bool insertStartCode = false;
  int32_t width = 0;
  int32_t height = 0;
  RtpVideoHeaderInfo videoHeader;

 private:
  void TakeCodecInfo();
  // 1 for a marked SPS, 2 for a marked PPS, 0 otherwise.
  int ParameterSetKind() const;
};
