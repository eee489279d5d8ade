#pragma once
// Receiver report (packet type 201): the sender SSRC and up to 31 report blocks.
#include <cstdint>
#include <vector>

#include "core/media/rtcp/common_header.h"
#include "core/media/rtcp/report_block.h"
#include "core/media/rtcp/rtcp_packet.h"

namespace rtcp {

class ReceiverReport : public RtcpPacket {
 public:
  static constexpr uint8_t kPacketType = 201;
  static constexpr size_t kMaxNumberOfReportBlocks = 0x1F;

  bool Parse(const CommonHeader& packet);

  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  // False when 31 blocks are already held.
  bool AppendBlock(const ReportBlock& block);

  uint32_t sender_ssrc() const { return sender_ssrc_; }
  const std::vector<ReportBlock>& report_blocks() const { return report_blocks_; }

  size_t BlockLength() const override;
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  static constexpr size_t kRrBaseLength = 4;

  uint32_t sender_ssrc_ = 0;
  std::vector<ReportBlock> report_blocks_;
};

}  // namespace rtcp
