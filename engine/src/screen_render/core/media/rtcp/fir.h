/*
 * Holds the key frame requests of one feedback packet: they are added one at a time for sending,
 * or filled in by Parse, which replaces what was held.
 */
#pragma once
// Full intra request (206, format 4): one {SSRC, command sequence number} per request.
#include <cstdint>
#include <vector>

#include "core/media/rtcp/common_header.h"
#include "core/media/rtcp/psfb.h"

namespace rtcp {

class Fir : public Psfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 4;
  struct Request {
    uint32_t ssrc = 0;
    uint8_t seq_nr = 0;
  };

  bool Parse(const CommonHeader& packet);

  void AddRequestTo(uint32_t ssrc, uint8_t seq_num) { items_.push_back(Request{ssrc, seq_num}); }
  const std::vector<Request>& requests() const { return items_; }

  size_t BlockLength() const override;
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  // Size of one item on the wire: SSRC, sequence number and three zero bytes.
  static constexpr size_t kFciLength = 8;
  std::vector<Request> items_;
};

}  // namespace rtcp
