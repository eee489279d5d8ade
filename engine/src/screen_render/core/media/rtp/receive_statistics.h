#pragma once
// Per-SSRC receive statistics of a video receiver: counters, sequence tracking,
// interarrival jitter, bitrate and the figures of each receiver report block.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "core/media/rtp/rtp_header_info.h"

class Clock;

struct StreamPacketCounter {
  size_t header_bytes = 0;
  size_t payload_bytes = 0;
  size_t padding_bytes = 0;
  uint32_t packets = 0;

  void Add(size_t header, size_t payload, size_t padding) {
    header_bytes += header;
    payload_bytes += payload;
    padding_bytes += padding;
    ++packets;
  }
};

struct StreamDataCounters {
  int64_t first_packet_time_ms = -1;
  StreamPacketCounter transmitted;  // every packet
  StreamPacketCounter retransmitted;
  StreamPacketCounter fec;
};

// The figures of one report block.
struct RtcpStatistics {
  uint8_t fraction_lost = 0;  // 0..255 = 0..100 %
  uint32_t cumulative_lost = 0;
  uint32_t extended_max_sequence_number = 0;
  uint32_t jitter = 0;  // RTP timestamp units
  // Seen only by the statistics callback.
  uint8_t fraction_lost_in_order = 0;
  uint16_t packets_expected = 0;
  uint16_t packets_missing_in_order = 0;
};

class RtcpStatisticsCallback {
 public:
  virtual ~RtcpStatisticsCallback() = default;
  virtual void StatisticsUpdated(const RtcpStatistics& statistics, uint32_t ssrc) = 0;
};

class StreamDataCountersCallback {
 public:
  virtual ~StreamDataCountersCallback() = default;
  virtual void DataCountersUpdated(const StreamDataCounters& counters, uint32_t ssrc) = 0;
};

class StreamStatistician {
 public:
  virtual ~StreamStatistician() = default;
  // With reset the reporting interval is closed; false when nothing can be reported.
  virtual bool GetStatistics(RtcpStatistics* statistics, bool reset) = 0;
  virtual void GetDataTotals(uint64_t* bytes_received, uint32_t* packets_received) const = 0;
  virtual void GetDataCounters(StreamDataCounters* data_counters) const = 0;
  virtual uint32_t ReceivedBitrate() const = 0;
  virtual bool IsRetransmitOfOldPacket(const RtpHeaderInfo* header, int64_t min_rtt) const = 0;
  virtual bool IsPacketInOrder(uint16_t sequence_number) const = 0;
};

// Shared, so a report being written keeps a statistician that a new SSRC has just pushed out.
using StatisticianMap = std::map<uint32_t, std::shared_ptr<StreamStatistician>>;

class ReceiveStatistics {
 public:
  static std::unique_ptr<ReceiveStatistics> Create(Clock* clock);

  virtual ~ReceiveStatistics() = default;
  virtual void IncomingPacket(const RtpHeaderInfo* header, size_t packet_length, bool retransmitted) = 0;
  virtual void FecPacketReceived(const RtpHeaderInfo* header, size_t packet_length) = 0;
  // Streams with an in-order packet in the last 8 s, ascending by SSRC.
  virtual StatisticianMap GetActiveStatisticians() const = 0;
  // Valid until a packet of an SSRC without statistics arrives (on the thread that feeds packets).
  virtual StreamStatistician* GetStatistician(uint32_t ssrc) const = 0;
  virtual void SetMaxReorderingThreshold(int max_reordering_threshold) = 0;
  virtual void RegisterRtcpStatisticsCallback(RtcpStatisticsCallback* callback) = 0;
  virtual void RegisterRtpStatisticsCallback(StreamDataCountersCallback* callback) = 0;
};
