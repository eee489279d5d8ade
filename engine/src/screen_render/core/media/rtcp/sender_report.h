/*
 * Holds one sender report as plain values that can be filled by the setters and written with
 * Create, or filled by Parse and read through the getters. AppendBlock adds to the blocks already
 * held, while Parse replaces them.
 */
#pragma once
// Sender report (packet type 200): sender information and up to 31 report blocks.
#include <cstdint>
#include <vector>

#include "core/media/rtcp/common_header.h"
#include "core/media/rtcp/report_block.h"
#include "core/media/rtcp/rtcp_packet.h"

namespace rtcp {

class SenderReport : public RtcpPacket {
 public:
  static constexpr uint8_t kPacketType = 200;
  // The count field of an RTCP header has five bits, so 31 is the largest number it can state.
  static constexpr size_t kMaxNumberOfReportBlocks = 0x1F;

  bool Parse(const CommonHeader& packet);

  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  // NTP time with the seconds in the upper 32 bits and the fraction in the lower 32.
  void SetNtp(uint64_t ntp) { ntp_ = ntp; }
  void SetRtpTimestamp(uint32_t timestamp) { rtp_timestamp_ = timestamp; }
  void SetPacketCount(uint32_t count) { sender_packet_count_ = count; }
  void SetOctetCount(uint32_t count) { sender_octet_count_ = count; }
  // False when 31 blocks are already held.
  bool AppendBlock(const ReportBlock& block);

  uint32_t sender_ssrc() const { return sender_ssrc_; }
  uint64_t ntp() const { return ntp_; }
  uint32_t rtp_timestamp() const { return rtp_timestamp_; }
  uint32_t sender_packet_count() const { return sender_packet_count_; }
  uint32_t sender_octet_count() const { return sender_octet_count_; }
  const std::vector<ReportBlock>& report_blocks() const { return report_blocks_; }

  size_t BlockLength() const override;
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  // The sender information length.
  static constexpr size_t kSenderBaseLength = 24;

  uint32_t sender_ssrc_ = 0;
  uint64_t ntp_ = 0;
  uint32_t rtp_timestamp_ = 0;
  uint32_t sender_packet_count_ = 0;
  uint32_t sender_octet_count_ = 0;
  std::vector<ReportBlock> report_blocks_;
};

}  // namespace rtcp
