#pragma once
// Extended report (packet type 207) with an optional RRTR block and a DLRR block.
#include <cstdint>
#include <optional>

#include "core/media/rtcp/common_header.h"
#include "core/media/rtcp/dlrr.h"
#include "core/media/rtcp/rrtr.h"
#include "core/media/rtcp/rtcp_packet.h"

namespace rtcp {

class ExtendedReports : public RtcpPacket {
 public:
  static constexpr uint8_t kPacketType = 207;

  bool Parse(const CommonHeader& packet);

  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  // Overwrites (and logs) a reference time already set.
  void SetReferenceTime(uint64_t ntp);
  void AppendDlrrEntry(const DlrrEntry& entry) { dlrr_block_.AddDlrrEntry(entry); }

  uint32_t sender_ssrc() const { return sender_ssrc_; }
  const std::optional<RrtrBlock>& rrtr() const { return rrtr_block_; }
  const DlrrBlock& dlrr() const { return dlrr_block_; }

  size_t BlockLength() const override;
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  static constexpr size_t kXrBaseLength = 4;

  uint32_t sender_ssrc_ = 0;
  std::optional<RrtrBlock> rrtr_block_;
  DlrrBlock dlrr_block_;
};

}  // namespace rtcp
