/*
 * Routes each received packet to the statistics object of its SSRC and picks the streams that go
 * into a receiver report. IncomingPacket creates entries on demand, and a full table first gives
 * up a stream through PushOutIdlest. One lock guards the table, the reordering threshold and the
 * two callback pointers; packets are processed after it is released. A new statistician is given
 * this object as its callback target, and StatisticsUpdated and DataCountersUpdated pass the
 * figures on to whoever registered.
 */
#include "core/media/rtp/receive_statistics_impl.h"

#include "core/media/base/clock.h"

namespace {
// A stream without an in-order packet for this long leaves the receiver report.
constexpr int64_t kStatisticsTimeoutMs = 8000;
static_assert(RecentPacketCount::kWindowMs == kStatisticsTimeoutMs,
              "the followed stream is counted over the time a stream stays in the report");

int64_t NtpToMs(uint32_t seconds, uint32_t fraction) {
  // 2^32 fraction units make one second, so 4294967.296 of them make a millisecond; 2147483648
  // gives 500. Adding 0.5 rounds to the nearest.
  return static_cast<int64_t>(seconds) * 1000 + static_cast<int64_t>(fraction / 4294967.296 + 0.5);
}
}  // namespace

std::unique_ptr<ReceiveStatistics> ReceiveStatistics::Create(Clock* clock) {
  return std::make_unique<ReceiveStatisticsImpl>(clock);
}

ReceiveStatisticsImpl::ReceiveStatisticsImpl(Clock* clock) : clock_(clock) {}

ReceiveStatisticsImpl::~ReceiveStatisticsImpl() = default;

void ReceiveStatisticsImpl::IncomingPacket(const RtpHeaderInfo* header, size_t packet_length,
                                           bool retransmitted) {
  std::shared_ptr<StreamStatisticianImpl> impl;
  {
    CritSectionScope lock(&receive_statistics_lock_);
    const int64_t now_ms = clock_->TimeInMilliseconds();
    auto it = statisticians_.find(header->ssrc);
    if (it == statisticians_.end()) {
      if (statisticians_.size() >= kMaxStatisticians) PushOutIdlest(now_ms);
      auto created = std::make_shared<StreamStatisticianImpl>(clock_, this, this);
      // SetMaxReorderingThreshold reaches only existing entries, so a new one must be given the
      // current value here.
      created->SetMaxReorderingThreshold(max_reordering_threshold_);
      it = statisticians_.emplace(header->ssrc, Entry{std::move(created), now_ms, {}}).first;
    }
    it->second.lastPacketMs = now_ms;
    it->second.recentPackets.Add(now_ms);
    impl = it->second.statistician;
  }
  // Runs without the table lock, which the callbacks into this object take as well. The shared
  // pointer keeps the statistician alive even if its entry is pushed out meanwhile.
  impl->IncomingPacket(*header, packet_length, retransmitted);
}

void ReceiveStatisticsImpl::PushOutIdlest(int64_t now_ms) {
  // The followed stream is the one that brought the most packets of late: a spoofer's SSRCs,
  // one packet each, can outnumber it but never push it out, and an SSRC the sender left,
  // however many packets it brought before, soon gives way to the one it moved to.
  auto followed = statisticians_.end();
  uint64_t followedPackets = 0;
  for (auto e = statisticians_.begin(); e != statisticians_.end(); ++e) {
    // A stream silent for the whole timeout cannot be the followed one. If none qualifies, the
    // longest-silent entry goes.
    if (now_ms - e->second.lastPacketMs >= kStatisticsTimeoutMs) continue;
    const uint64_t packets = e->second.recentPackets.Count(now_ms);
    if (followed == statisticians_.end() || packets > followedPackets) {
      followed = e;
      followedPackets = packets;
    }
  }
  auto idlest = statisticians_.end();
  for (auto e = statisticians_.begin(); e != statisticians_.end(); ++e) {
    if (e == followed) continue;
    // With A followed at 500 recent packets, B last heard 5 s ago and C 10 ms ago, A is spared and
    // B goes.
    if (idlest == statisticians_.end() || e->second.lastPacketMs < idlest->second.lastPacketMs) idlest = e;
  }
  if (idlest != statisticians_.end()) statisticians_.erase(idlest);
}

void ReceiveStatisticsImpl::FecPacketReceived(const RtpHeaderInfo* header, size_t packet_length) {
  std::shared_ptr<StreamStatisticianImpl> impl;
  {
    CritSectionScope lock(&receive_statistics_lock_);
    auto it = statisticians_.find(header->ssrc);
    // FEC alone does not open an entry, nor does it refresh the times PushOutIdlest compares.
    if (it == statisticians_.end()) return;
    impl = it->second.statistician;
  }
  impl->FecPacketReceived(*header, packet_length);
}

StatisticianMap ReceiveStatisticsImpl::GetActiveStatisticians() const {
  CritSectionScope lock(&receive_statistics_lock_);
  StatisticianMap active;
  const int64_t now_ntp_ms = clock_->CurrentNtpInMilliseconds();
  for (const auto& [ssrc, entry] : statisticians_) {
    uint32_t secs = 0;
    uint32_t frac = 0;
    entry.statistician->LastReceiveTimeNtp(&secs, &frac);
    // The last receive time is in NTP form, so the age is taken against the NTP clock; at exactly
    // 8000 ms the stream is left out.
    if (now_ntp_ms - NtpToMs(secs, frac) < kStatisticsTimeoutMs) active[ssrc] = entry.statistician;
  }
  return active;
}

StreamStatistician* ReceiveStatisticsImpl::GetStatistician(uint32_t ssrc) const {
  CritSectionScope lock(&receive_statistics_lock_);
  auto it = statisticians_.find(ssrc);
  return it == statisticians_.end() ? nullptr : it->second.statistician.get();
}

void ReceiveStatisticsImpl::SetMaxReorderingThreshold(int max_reordering_threshold) {
  CritSectionScope lock(&receive_statistics_lock_);
  max_reordering_threshold_ = max_reordering_threshold;
  for (auto& entry : statisticians_)
    entry.second.statistician->SetMaxReorderingThreshold(max_reordering_threshold);
}

void ReceiveStatisticsImpl::RegisterRtcpStatisticsCallback(RtcpStatisticsCallback* callback) {
  CritSectionScope lock(&receive_statistics_lock_);
  rtcp_stats_callback_ = callback;
}

void ReceiveStatisticsImpl::RegisterRtpStatisticsCallback(StreamDataCountersCallback* callback) {
  CritSectionScope lock(&receive_statistics_lock_);
  rtp_stats_callback_ = callback;
}

void ReceiveStatisticsImpl::StatisticsUpdated(const RtcpStatistics& statistics, uint32_t ssrc) {
  CritSectionScope lock(&receive_statistics_lock_);
  // The callback runs under the lock, so once a registration call from another thread has
  // returned, the previous callback is no longer in use here.
  if (rtcp_stats_callback_) rtcp_stats_callback_->StatisticsUpdated(statistics, ssrc);
}

void ReceiveStatisticsImpl::DataCountersUpdated(const StreamDataCounters& counters, uint32_t ssrc) {
  CritSectionScope lock(&receive_statistics_lock_);
  if (rtp_stats_callback_) rtp_stats_callback_->DataCountersUpdated(counters, ssrc);
}
