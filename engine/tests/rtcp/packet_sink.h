#pragma once
// Collects what RTCP packets and containers hand over, one entry per buffer or datagram.
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/media/rtcp/rtcp_packet.h"
#include "core/media/rtp/send_rtcp.h"

namespace test_support {

using Bytes = std::vector<uint8_t>;

class BufferSink : public rtcp::RtcpPacket::PacketReadyCallback {
 public:
  void OnPacketReady(uint8_t* data, size_t length) override { buffers.emplace_back(data, data + length); }
  std::vector<Bytes> buffers;
};

// A transport that keeps every datagram; each send answers its length (like sendto) or `result`.
class RecordingTransport : public SendRtcp {
 public:
  static constexpr int kSentLength = -1000;
  int SendRtcpPacket(const uint8_t* packet, uint32_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    datagrams_.emplace_back(packet, packet + length);
    return result_ == kSentLength ? static_cast<int>(length) : result_;
  }
  void set_result(int result) {
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = result;
  }
  std::vector<Bytes> datagrams() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return datagrams_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    datagrams_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Bytes> datagrams_;
  int result_ = kSentLength;
};

}  // namespace test_support
