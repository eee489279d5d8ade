#pragma once
#include <cstdint>
#include <list>
#include <memory>

#include "core/media/common/rtp_packet_buffer.h"

// The reorder list of one payload type: packets newest first, released in sequence order.
// A gap is waited for until the list holds `depth` packets.
class RtpReorderList {
 public:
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
  std::list<std::unique_ptr<RtpPacketBuffer>> list_;
};

// Fixed header plus extension block, with at least one byte behind it.
bool isValidRtpPacket(const uint8_t* data, uint32_t length);
// 224.0.1.0 through 239.255.255.255; the local-network block 224.0.0.0/24 is not multicast here.
bool isMulticastAddress(uint32_t hostOrderIp);
