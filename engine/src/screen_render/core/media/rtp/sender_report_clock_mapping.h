#pragma once
// The sender's RTP-to-NTP relation from the (NTP, RTP) pairs of its last two reports.
#include <cstdint>
#include <list>

struct SenderReportMeasurement {
  uint64_t ntp_time = 0;  // seconds in the high 32 bits
  uint32_t rtp_timestamp = 0;
};

class SenderReportClockMapping {
 public:
  // False for a report that is not later than the kept ones; `new_measurement` tells
  // whether it was kept (a duplicate succeeds without being kept).
  bool AddMeasurement(uint32_t ntp_secs, uint32_t ntp_frac, uint32_t rtp_timestamp, bool* new_measurement);

  const std::list<SenderReportMeasurement>& measurements() const { return measurements_; }
  double frequency_khz() const { return frequency_khz_; }
  double offset() const { return offset_; }
  bool valid() const { return valid_; }

 private:
  void RecomputeParameters();

  std::list<SenderReportMeasurement> measurements_;  // newest first, at most 2
  double frequency_khz_ = 0;
  double offset_ = 0;
  bool valid_ = false;
};
