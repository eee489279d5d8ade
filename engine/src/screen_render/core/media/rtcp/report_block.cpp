/*
 * Copies a report block to and from its fixed 24-byte layout, for the packet classes that carry
 * such blocks.
 */
#include "core/media/rtcp/report_block.h"

#include "core/media/rtcp/byte_io.h"

namespace rtcp {

namespace {
constexpr uint32_t kMaxCumulativeLost = 0xFFFFFF;
}

bool ReportBlock::Parse(const uint8_t* buffer, size_t length) {
  // A short buffer is refused before any field is touched.
  if (length < kLength) return false;
  source_ssrc_ = ReadBigEndian32(&buffer[0]);
  fraction_lost_ = buffer[4];
  cumulative_lost_ = ReadBigEndian24(&buffer[5]);
  extended_high_seq_num_ = ReadBigEndian32(&buffer[8]);
  jitter_ = ReadBigEndian32(&buffer[12]);
  last_sr_ = ReadBigEndian32(&buffer[16]);
  delay_since_last_sr_ = ReadBigEndian32(&buffer[20]);
  return true;
}

void ReportBlock::Create(uint8_t* destination) const {
  WriteBigEndian32(&destination[0], source_ssrc_);
  destination[4] = fraction_lost_;
  // The loss count shares a 32-bit word with the loss fraction, so it has only three bytes. The
  // mask keeps it to these, as SetPacketsLost already does.
  WriteBigEndian24(&destination[5], cumulative_lost_ & kMaxCumulativeLost);
  WriteBigEndian32(&destination[8], extended_high_seq_num_);
  WriteBigEndian32(&destination[12], jitter_);
  WriteBigEndian32(&destination[16], last_sr_);
  WriteBigEndian32(&destination[20], delay_since_last_sr_);
}

bool ReportBlock::SetPacketsLost(uint32_t packets_lost) {
  if (packets_lost > kMaxCumulativeLost) return false;
  cumulative_lost_ = packets_lost;
  return true;
}

}  // namespace rtcp
