#pragma once
// Turns the RTP timestamp of a received video payload into its estimated capture time
// in milliseconds of the receiver's NTP clock, from the sender reports.
#include <cstdint>
#include <memory>

#include "core/media/rtp/sender_report_clock_mapping.h"

class Clock;
class TimestampExtrapolator;

class RemoteNtpClockEstimator {
 public:
  explicit RemoteNtpClockEstimator(Clock* clock);
  ~RemoteNtpClockEstimator();

  // False for a report that cannot be used; a repeated one succeeds without effect.
  bool UpdateRtcpTimestamp(int64_t rtt, uint32_t ntp_secs, uint32_t ntp_frac, uint32_t rtp_timestamp);
  // -1 when no estimate exists.
  int64_t Estimate(uint32_t rtp_timestamp);

  const SenderReportClockMapping& mapping() const { return rtp_to_ntp_; }

 private:
  Clock* const clock_;
  std::unique_ptr<TimestampExtrapolator> ts_extrapolator_;
  SenderReportClockMapping rtp_to_ntp_;
};
