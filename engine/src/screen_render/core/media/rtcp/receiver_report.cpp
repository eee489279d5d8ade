/*
 * Reads and writes receiver reports: a sender SSRC and then a run of 24-byte report blocks. The
 * header's count field, not the payload size, decides how many blocks Parse reads.
 */
#include "core/media/rtcp/receiver_report.h"

#include "core/media/rtcp/byte_io.h"

namespace rtcp {

bool ReceiverReport::Parse(const CommonHeader& packet) {
  const uint8_t count = packet.count();
  // Two blocks need 4 + 48 = 52 bytes; bytes beyond the counted blocks are ignored.
  if (packet.payload_size_bytes() < kRrBaseLength + ReportBlock::kLength * count) return false;
  const uint8_t* p = packet.payload();
  sender_ssrc_ = ReadBigEndian32(&p[0]);
  report_blocks_.assign(count, ReportBlock());
  const uint8_t* block = p + kRrBaseLength;
  for (ReportBlock& b : report_blocks_) {
    // The size check above covers every block, so this call cannot fail.
    b.Parse(block, ReportBlock::kLength);
    block += ReportBlock::kLength;
  }
  return true;
}

bool ReceiverReport::AppendBlock(const ReportBlock& block) {
  // The header has five bits for the count, so a 32nd block could not be announced.
  if (report_blocks_.size() >= kMaxNumberOfReportBlocks) return false;
  report_blocks_.push_back(block);
  return true;
}

size_t ReceiverReport::BlockLength() const {
  return CommonHeader::kHeaderSizeBytes + kRrBaseLength + report_blocks_.size() * ReportBlock::kLength;
}

bool ReceiverReport::Create(uint8_t* packet, size_t* index, size_t max_length,
                            PacketReadyCallback* callback) const {
  if (!MakeRoom(packet, index, max_length, callback)) return false;
  CreateHeader(report_blocks_.size(), kPacketType, LengthInWords(), packet, index);
  WriteBigEndian32(&packet[*index], sender_ssrc_);
  *index += kRrBaseLength;
  for (const ReportBlock& b : report_blocks_) {
    b.Create(&packet[*index]);
    *index += ReportBlock::kLength;
  }
  return true;
}

}  // namespace rtcp
