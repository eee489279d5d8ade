/*
 * Holds the receive state of one RTP stream behind a single lock: highest sequence number and
 * wraps, jitter, loss, byte counters and a sliding-window bitrate. IncomingPacket and
 * FecPacketReceived put packets in, the const getters read totals out, and GetStatistics works
 * against the last_report_ fields, which hold the values at the previous report.
 */
#pragma once
// The statistics of one incoming SSRC.
#include <cstdint>

#include "core/media/base/crit_section.h"
#include "core/media/rtp/receive_statistics.h"
#include "core/media/rtp/window_rate_statistics.h"

class StreamStatisticianImpl : public StreamStatistician {
 public:
  static constexpr int kDefaultMaxReorderingThreshold = 50;

  StreamStatisticianImpl(Clock* clock, RtcpStatisticsCallback* rtcp_callback,
                         StreamDataCountersCallback* rtp_callback);

  bool GetStatistics(RtcpStatistics* statistics, bool reset) override;
  void GetDataTotals(uint64_t* bytes_received, uint32_t* packets_received) const override;
  void GetDataCounters(StreamDataCounters* data_counters) const override;
  uint32_t ReceivedBitrate() const override;
  bool IsRetransmitOfOldPacket(const RtpHeaderInfo* header, int64_t min_rtt) const override;
  bool IsPacketInOrder(uint16_t sequence_number) const override;

  virtual void LastReceiveTimeNtp(uint32_t* secs, uint32_t* frac) const;

  void IncomingPacket(const RtpHeaderInfo& header, size_t packet_length, bool retransmitted);
  void FecPacketReceived(const RtpHeaderInfo& header, size_t packet_length);
  void SetMaxReorderingThreshold(int max_reordering_threshold);

 private:
  bool InOrderPacketInternal(uint16_t sequence_number) const;
  RtcpStatistics CalculateRtcpStatistics();
  void UpdateJitter(const RtpHeaderInfo& header, uint64_t receive_ntp);
  void UpdateCounters(const RtpHeaderInfo& header, size_t packet_length, bool retransmitted);
  void NotifyRtpCallback();
  void NotifyRtcpCallback();

  Clock* const clock_;
  // Mutable so that the const getters can take it.
  mutable CritSection stream_lock_;
  // Mutable because WindowRateStatistics::Rate drops expired buckets, so even reading the bitrate
  // changes it.
  mutable WindowRateStatistics incoming_bitrate_;
  uint32_t ssrc_ = 0;
  // Starts at 50, the same value ViEReceiver::SetNackStatus falls back to when NACK is off.
  int max_reordering_threshold_ = kDefaultMaxReorderingThreshold;

  uint32_t jitter_q4_ = 0;
  uint32_t cumulative_loss_ = 0;

  int64_t last_receive_time_ms_ = 0;  // 0: no in-order packet yet
  uint64_t last_receive_time_ntp_ = 0;
  uint32_t last_received_timestamp_ = 0;
  uint16_t received_seq_first_ = 0;
  uint16_t received_seq_max_ = 0;
  // Sequence numbers are 16 bits and go from 65535 back to 0, so the highest one alone cannot give
  // the length of the stream.
  uint16_t received_seq_wraps_ = 0;

  StreamDataCounters receive_counters_;

  uint32_t last_report_inorder_packets_ = 0;
  uint32_t last_report_old_packets_ = 0;
  uint16_t last_report_seq_max_ = 0;
  RtcpStatistics last_reported_statistics_;

  RtcpStatisticsCallback* const rtcp_callback_;
  StreamDataCountersCallback* const rtp_callback_;
};
