/*
 * Keeps the last two accepted sender reports and fits the line rtp = frequency_khz * ntp_ms +
 * offset through them. The relation becomes valid with the second accepted report and is
 * recomputed with each later one.
 */
#include "core/media/rtp/sender_report_clock_mapping.h"

#include "core/media/rtp/rtp_to_ntp.h"

namespace {
uint32_t Seconds(uint64_t ntp) { return static_cast<uint32_t>(ntp >> 32); }
uint32_t Fraction(uint64_t ntp) { return static_cast<uint32_t>(ntp); }
}  // namespace

bool SenderReportClockMapping::AddMeasurement(uint32_t ntp_secs, uint32_t ntp_frac, uint32_t rtp_timestamp,
                                              bool* new_measurement) {
  *new_measurement = false;
  SenderReportMeasurement m;
  m.ntp_time = (static_cast<uint64_t>(ntp_secs) << 32) | ntp_frac;
  m.rtp_timestamp = rtp_timestamp;
  for (const SenderReportMeasurement& kept : measurements_) {
    // Matching either half counts as a duplicate. This has to precede the order checks, which
    // would reject it.
    if (kept.ntp_time == m.ntp_time || kept.rtp_timestamp == m.rtp_timestamp) return true;
  }
  if (m.ntp_time == 0) return false;
  const int64_t ntp_ms = NtpTimeToMs(ntp_secs, ntp_frac);
  // The report must be later than the kept ones in both clocks. RTP times are unwrapped first, so
  // 5 is later than 4294967290.
  for (const SenderReportMeasurement& kept : measurements_) {
    if (ntp_ms <= NtpTimeToMs(Seconds(kept.ntp_time), Fraction(kept.ntp_time))) return false;
    int64_t unwrapped = 0;
    if (!UnwrapRtpTimestamp(m.rtp_timestamp, kept.rtp_timestamp, &unwrapped)) return false;
    if (static_cast<int64_t>(kept.rtp_timestamp) >= unwrapped) return false;
  }
  // Dropping the back before pushing to the front keeps the list newest first.
  if (measurements_.size() == 2) measurements_.pop_back();
  measurements_.push_front(m);
  *new_measurement = true;
  RecomputeParameters();
  return true;
}

void SenderReportClockMapping::RecomputeParameters() {
  if (measurements_.size() != 2) return;
  const SenderReportMeasurement& newest = measurements_.front();
  const SenderReportMeasurement& oldest = measurements_.back();
  int64_t new_timestamp = 0;
  if (!UnwrapRtpTimestamp(newest.rtp_timestamp, oldest.rtp_timestamp, &new_timestamp)) return;
  const int64_t ms_new = NtpTimeToMs(Seconds(newest.ntp_time), Fraction(newest.ntp_time));
  const int64_t ms_old = NtpTimeToMs(Seconds(oldest.ntp_time), Fraction(oldest.ntp_time));
  if (ms_new <= ms_old) return;
  // The modular difference is unaffected by a wrap: 90000 ticks over 1000 ms give 90.
  frequency_khz_ = static_cast<double>(static_cast<uint32_t>(newest.rtp_timestamp - oldest.rtp_timestamp)) /
                   static_cast<double>(ms_new - ms_old);
  // Uses the unwrapped timestamp: 100000 at 1000 ms and 90 kHz gives an offset of 10000.
  offset_ = static_cast<double>(new_timestamp) - frequency_khz_ * static_cast<double>(ms_new);
  valid_ = true;
}
