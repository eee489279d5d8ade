#pragma once
// The statisticians of the SSRCs one receiver follows, created on each SSRC's first packet. At
// most kMaxStatisticians are kept: a new SSRC beyond them replaces the one silent the longest,
// so spoofed SSRCs cannot grow the set or the reports that walk it; the stream the session
// follows (the one that brought the most packets of late) is never the one replaced.
#include <map>
#include <memory>

#include "core/media/base/crit_section.h"
#include "core/media/rtp/receive_statistics.h"
#include "core/media/rtp/recent_packet_count.h"
#include "core/media/rtp/stream_statistician_impl.h"

class ReceiveStatisticsImpl : public ReceiveStatistics,
                              public RtcpStatisticsCallback,
                              public StreamDataCountersCallback {
 public:
  // Above the 31 report blocks a receiver report can carry.
  static constexpr size_t kMaxStatisticians = 32;

  explicit ReceiveStatisticsImpl(Clock* clock);
  ~ReceiveStatisticsImpl() override;

  void IncomingPacket(const RtpHeaderInfo* header, size_t packet_length, bool retransmitted) override;
  void FecPacketReceived(const RtpHeaderInfo* header, size_t packet_length) override;
  StatisticianMap GetActiveStatisticians() const override;
  StreamStatistician* GetStatistician(uint32_t ssrc) const override;
  void SetMaxReorderingThreshold(int max_reordering_threshold) override;
  void RegisterRtcpStatisticsCallback(RtcpStatisticsCallback* callback) override;
  void RegisterRtpStatisticsCallback(StreamDataCountersCallback* callback) override;

 private:
  void StatisticsUpdated(const RtcpStatistics& statistics, uint32_t ssrc) override;
  void DataCountersUpdated(const StreamDataCounters& counters, uint32_t ssrc) override;
  // Makes room for a new SSRC; under receive_statistics_lock_.
  void PushOutIdlest(int64_t now_ms);

  Clock* const clock_;
  mutable CritSection receive_statistics_lock_;
  struct Entry {
    std::shared_ptr<StreamStatisticianImpl> statistician;
    int64_t lastPacketMs;
    RecentPacketCount recentPackets;
  };
  std::map<uint32_t, Entry> statisticians_;
  int max_reordering_threshold_ = StreamStatisticianImpl::kDefaultMaxReorderingThreshold;
  RtcpStatisticsCallback* rtcp_stats_callback_ = nullptr;
  StreamDataCountersCallback* rtp_stats_callback_ = nullptr;
};
