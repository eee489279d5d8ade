/*
 * Converts a sender report between its fields and network byte order. Parse and Create use the
 * same offsets, so a change to one needs the same change in the other. Both treat the sender
 * information as a fixed 24-byte part followed directly by the report blocks.
 */
#include "core/media/rtcp/sender_report.h"

#include "core/media/rtcp/byte_io.h"

namespace rtcp {

bool SenderReport::Parse(const CommonHeader& packet) {
  const uint8_t count = packet.count();
  const size_t size = packet.payload_size_bytes();
  // Checked before any field is written, so a short packet leaves the object unchanged. Extra
  // bytes after the last block are accepted and ignored.
  if (size < kSenderBaseLength + ReportBlock::kLength * count) return false;
  const uint8_t* p = packet.payload();
  sender_ssrc_ = ReadBigEndian32(&p[0]);
  const uint32_t seconds = ReadBigEndian32(&p[4]);
  const uint32_t fraction = ReadBigEndian32(&p[8]);
  // Seconds fill the upper 32 bits and the fraction the lower; Create splits them the same way.
  ntp_ = (static_cast<uint64_t>(seconds) << 32) | fraction;
  rtp_timestamp_ = ReadBigEndian32(&p[12]);
  sender_packet_count_ = ReadBigEndian32(&p[16]);
  sender_octet_count_ = ReadBigEndian32(&p[20]);
  report_blocks_.assign(count, ReportBlock());
  const uint8_t* block = p + kSenderBaseLength;
  for (ReportBlock& b : report_blocks_) {
    b.Parse(block, ReportBlock::kLength);
    block += ReportBlock::kLength;
  }
  return true;
}

bool SenderReport::AppendBlock(const ReportBlock& block) {
  if (report_blocks_.size() >= kMaxNumberOfReportBlocks) return false;
  report_blocks_.push_back(block);
  return true;
}

// Must equal what Create writes: header, sender information and blocks.
size_t SenderReport::BlockLength() const {
  return CommonHeader::kHeaderSizeBytes + kSenderBaseLength + report_blocks_.size() * ReportBlock::kLength;
}

bool SenderReport::Create(uint8_t* packet, size_t* index, size_t max_length,
                          PacketReadyCallback* callback) const {
  if (!MakeRoom(packet, index, max_length, callback)) return false;
  // The block count goes into the header, from which Parse later takes the number of blocks to
  // read.
  CreateHeader(report_blocks_.size(), kPacketType, LengthInWords(), packet, index);
  WriteBigEndian32(&packet[*index + 0], sender_ssrc_);
  WriteBigEndian32(&packet[*index + 4], static_cast<uint32_t>(ntp_ >> 32));
  WriteBigEndian32(&packet[*index + 8], static_cast<uint32_t>(ntp_));
  WriteBigEndian32(&packet[*index + 12], rtp_timestamp_);
  WriteBigEndian32(&packet[*index + 16], sender_packet_count_);
  WriteBigEndian32(&packet[*index + 20], sender_octet_count_);
  *index += kSenderBaseLength;
  for (const ReportBlock& b : report_blocks_) {
    b.Create(&packet[*index]);
    *index += ReportBlock::kLength;
  }
  return true;
}

}  // namespace rtcp
