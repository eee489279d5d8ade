/*
 * Carries a bitrate estimate and the SSRCs it is for; either the setters or Parse fill it before
 * it is written or read.
 */
#pragma once
// Receiver estimated maximum bitrate (206, format 15, "REMB").
#include <cstdint>
#include <vector>

#include "core/media/rtcp/common_header.h"
#include "core/media/rtcp/psfb.h"

namespace rtcp {

class Remb : public Psfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 15;
  // The list length is written as one byte.
  static constexpr size_t kMaxNumberOfSsrcs = 0xFF;

  bool Parse(const CommonHeader& packet);

  void SetBitrateBps(uint64_t bitrate_bps) { bitrate_bps_ = bitrate_bps; }
  // False, list unchanged, above 255 SSRCs.
  bool SetSsrcList(std::vector<uint32_t> ssrcs);

  uint64_t bitrate_bps() const { return bitrate_bps_; }
  const std::vector<uint32_t>& ssrcs() const { return ssrcs_; }

  size_t BlockLength() const override;
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  // Kept at full precision here; a value above 18 bits may come out slightly lower after Create
  // and Parse.
  uint64_t bitrate_bps_ = 0;
  std::vector<uint32_t> ssrcs_;
};

}  // namespace rtcp
