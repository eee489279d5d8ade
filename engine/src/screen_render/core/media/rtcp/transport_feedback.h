#pragma once
// Transport-wide congestion control feedback (205, format 15): which transport sequence
// numbers arrived and how far apart, in 250 µs ticks from a 64 ms reference time.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/media/rtcp/common_header.h"
#include "core/media/rtcp/rtpfb.h"

namespace rtcp {

enum PacketStatusSymbol : uint8_t {
  kNotReceived = 0,
  kReceivedSmallDelta = 1,
  kReceivedLargeDelta = 2,
};

class TransportFeedback : public Rtpfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 15;
  static constexpr int64_t kDeltaScaleFactor = 250;           // microseconds per tick
  static constexpr int64_t kBaseScaleFactor = 64000;          // microseconds per reference unit
  static constexpr int64_t kTimeWrapPeriodUs = 0xFA00000000;  // 2^24 reference units
  static constexpr size_t kMaxStatusEntries = 0xFFFF;
  static constexpr size_t kMaxSizeBytes = 0x40000;

  struct ReceivedPacket {
    uint16_t sequence_number;
    int16_t delta_ticks;
  };

  // Up to 14 symbols not yet written as a chunk.
  class PendingChunk {
   public:
    static constexpr size_t kMaxVectorSymbols = 14;

    bool Empty() const { return count_ == 0; }
    uint16_t size() const { return count_; }
    bool Fits(uint8_t symbol) const;
    void Push(uint8_t symbol);
    uint16_t TakeChunk();
    uint16_t EncodeRemainder() const;
    void Clear();

   private:
    uint8_t symbols_[kMaxVectorSymbols] = {};
    uint16_t count_ = 0;
    bool all_same_ = true;
    bool has_large_ = false;
  };

  TransportFeedback();

  // Reference time rounded down to a multiple of 64 ms.
  void SetBaseSequenceAndTime(uint16_t base_sequence, int64_t ref_timestamp_us);
  void SetFeedbackCount(uint8_t count) { feedback_seq_ = count; }
  // In increasing sequence order; false (packet left valid) when it cannot be added.
  bool AddReceivedPacket(uint16_t sequence_number, int64_t timestamp_us);

  uint16_t base_sequence() const { return base_seq_; }
  uint16_t status_count() const { return num_seq_no_; }
  uint8_t feedback_count() const { return feedback_seq_; }
  const std::vector<ReceivedPacket>& received_packets() const { return packets_; }
  // One symbol per covered sequence number, 0 for the gaps.
  std::vector<uint8_t> GetStatusVector() const;
  std::vector<int16_t> GetReceiveDeltas() const;
  std::vector<int64_t> GetReceiveDeltasUs() const;
  int64_t GetBaseTimeUs() const;
  const std::vector<uint16_t>& encoded_chunks() const { return encoded_chunks_; }

  size_t BlockLength() const override;
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

  bool Parse(const CommonHeader& packet);
  // A parsed packet when the header is type 205, format 15 and the payload parses.
  static std::unique_ptr<TransportFeedback> ParseFrom(const uint8_t* buffer, size_t length);

 private:
  bool AddStatusSymbol(uint8_t symbol);
  void Clear();

  uint16_t base_seq_ = 0;
  uint16_t num_seq_no_ = 0;
  int32_t base_time_ = 0;
  uint8_t feedback_seq_ = 0;
  int64_t last_timestamp_us_ = 0;
  std::vector<ReceivedPacket> packets_;
  std::vector<uint16_t> encoded_chunks_;
  std::unique_ptr<PendingChunk> pending_;
  size_t size_bytes_;
};

}  // namespace rtcp
