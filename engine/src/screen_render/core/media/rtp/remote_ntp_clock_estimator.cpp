/*
 * Maps an RTP timestamp to receiver time in two steps. Sender reports give the line from RTP ticks
 * to the sender's NTP milliseconds, and the extrapolator, fed by UpdateRtcpTimestamp with sender
 * times and local arrival times, carries those over to the local clock.
 */
#include "core/media/rtp/remote_ntp_clock_estimator.h"

#include "core/media/base/clock.h"
#include "core/media/jitter_buffer/timestamp_extrapolator.h"
#include "core/media/rtp/rtp_to_ntp.h"

RemoteNtpClockEstimator::RemoteNtpClockEstimator(Clock* clock)
    : clock_(clock), ts_extrapolator_(std::make_unique<TimestampExtrapolator>(clock->TimeInMilliseconds())) {}

RemoteNtpClockEstimator::~RemoteNtpClockEstimator() = default;

bool RemoteNtpClockEstimator::UpdateRtcpTimestamp(int64_t rtt, uint32_t ntp_secs, uint32_t ntp_frac,
                                                  uint32_t rtp_timestamp) {
  bool new_measurement = false;
  if (!rtp_to_ntp_.AddMeasurement(ntp_secs, ntp_frac, rtp_timestamp, &new_measurement)) return false;
  if (!new_measurement) return true;
  const int64_t now_ms = clock_->TimeInMilliseconds();
  const int64_t sender_send_time_ms = NtpTimeToMs(ntp_secs, ntp_frac);
  // Half the round trip stands for the one-way delay, so this is the sender's clock at arrival, in
  // 90 kHz ticks: 1000 ms with an rtt of 40 gives 1020 * 90 = 91800.
  const int64_t sender_arrival_time_90k = (sender_send_time_ms + rtt / 2) * 90;
  ts_extrapolator_->Update(now_ms, static_cast<uint32_t>(sender_arrival_time_90k));
  return true;
}

int64_t RemoteNtpClockEstimator::Estimate(uint32_t rtp_timestamp) {
  if (!rtp_to_ntp_.valid() || rtp_to_ntp_.measurements().empty()) return -1;
  int64_t unwrapped = 0;
  if (!UnwrapRtpTimestamp(rtp_timestamp, rtp_to_ntp_.measurements().back().rtp_timestamp, &unwrapped))
    return -1;
  // Inverts ticks = frequency * ms + offset; the 0.5 makes the cast below round to the nearest
  // millisecond.
  const double x =
      (static_cast<double>(unwrapped) - rtp_to_ntp_.offset()) / rtp_to_ntp_.frequency_khz() + 0.5;
  if (x < 0) return -1;
  const int64_t sender_capture_ntp_ms = static_cast<int64_t>(x);
  const int64_t receiver_capture_ms =
      ts_extrapolator_->ExtrapolateLocalTime(static_cast<uint32_t>(sender_capture_ntp_ms * 90));
  const int64_t ntp_offset = clock_->CurrentNtpInMilliseconds() - clock_->TimeInMilliseconds();
  return receiver_capture_ms + ntp_offset;
}
