/*
 * Holds the reception statistics for one media source, in host byte order and in the units of the
 * wire. Values are set one by one before Create, or all at once by Parse.
 */
#pragma once
// One 24-byte reception report block of an SR or RR.
#include <cstddef>
#include <cstdint>

namespace rtcp {

class ReportBlock {
 public:
  static constexpr size_t kLength = 24;

  bool Parse(const uint8_t* buffer, size_t length);
  // Writes exactly kLength bytes; the caller provides the room.
  void Create(uint8_t* destination) const;

  void SetMediaSsrc(uint32_t ssrc) { source_ssrc_ = ssrc; }
  void SetFractionLost(uint8_t fraction_lost) { fraction_lost_ = fraction_lost; }
  // Refused (false, unchanged) above the 24 bits the wire field holds.
  bool SetPacketsLost(uint32_t packets_lost);
  void SetExtHighestSeqNum(uint32_t value) { extended_high_seq_num_ = value; }
  void SetJitter(uint32_t jitter) { jitter_ = jitter; }
  void SetLastSr(uint32_t last_sr) { last_sr_ = last_sr; }
  void SetDelayLastSr(uint32_t delay) { delay_since_last_sr_ = delay; }

  uint32_t source_ssrc() const { return source_ssrc_; }
  uint8_t fraction_lost() const { return fraction_lost_; }
  uint32_t cumulative_lost() const { return cumulative_lost_; }
  uint32_t extended_high_seq_num() const { return extended_high_seq_num_; }
  uint32_t jitter() const { return jitter_; }
  uint32_t last_sr() const { return last_sr_; }
  uint32_t delay_since_last_sr() const { return delay_since_last_sr_; }

 private:
  uint32_t source_ssrc_ = 0;
  // In 1/256 units: 64 means a quarter of the packets.
  uint8_t fraction_lost_ = 0;
  uint32_t cumulative_lost_ = 0;
  // Sequence number cycles in the upper 16 bits, highest number received in the lower.
  uint32_t extended_high_seq_num_ = 0;
  uint32_t jitter_ = 0;
  uint32_t last_sr_ = 0;
  // In 1/65536 s, so 32768 is half a second.
  uint32_t delay_since_last_sr_ = 0;
};

}  // namespace rtcp
