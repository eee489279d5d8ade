#pragma once
#include <cstdint>
#include <list>
#include <memory>

#include "core/media/common/rtp_packet_buffer.h"

// The reorder list of one payload type: packets newest first, released in sequence order.
// A gap is waited for until the list holds `depth` packets. When late packets are dropped and
// a run of them keeps coming in order behind the expected number (a sender that restarted its
// numbering, or a stray packet far ahead that moved the expected number), the list follows them.
class RtpReorderList {
 public:
  // In-order packets behind the expected number that make the list follow them.
  static constexpr int32_t kResyncRun = 8;
  // The largest step between two of them still taken as in order (and as reordering within the run).
  static constexpr uint16_t kResyncStep = 16;

  explicit RtpReorderList(int32_t depth) : depth_(depth) {}

  // A header too short for its length fields is dropped. The fixed header's sequence
  // number, timestamp and SSRC are turned to host order in place; a duplicate is dropped.
  void insert(std::unique_ptr<RtpPacketBuffer> packet);
  // The next packet to deliver, or null. With deliverOlder a late packet is still handed on.
  std::unique_ptr<RtpPacketBuffer> pop(bool isVideo, bool deliverOlder);

  size_t size() const { return list_.size(); }
  bool started() const { return started_ != 0; }
  uint16_t expected() const { return expected_; }

  static uint16_t sequenceOf(const RtpPacketBuffer& packet);

 private:
  uint16_t expected_ = 0;
  int32_t started_ = 0;
  int32_t depth_;
  // The run of late packets seen since the last packet delivered in order.
  int32_t behindRun_ = 0;
  uint16_t lastBehind_ = 0;
  std::list<std::unique_ptr<RtpPacketBuffer>> list_;
};

// Fixed header plus extension block, with at least one byte behind it.
bool isValidRtpPacket(const uint8_t* data, uint32_t length);
// 224.0.1.0 through 239.255.255.255; the local-network block 224.0.0.0/24 is not multicast here.
bool isMulticastAddress(uint32_t hostOrderIp);
