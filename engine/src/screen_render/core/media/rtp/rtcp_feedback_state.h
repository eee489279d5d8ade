#pragma once
// What the RTCP module hands its sender for every report it builds.
#include <cstdint>

struct RtcpFeedbackState {
  uint32_t packets_sent = 0;      // the engine sends no media
  uint64_t media_bytes_sent = 0;  // the engine sends no media
  uint32_t send_bitrate = 0;      // bits per second
  // Local NTP time at which the last sender report of the remote SSRC arrived.
  uint32_t last_rr_ntp_secs = 0;
  uint32_t last_rr_ntp_frac = 0;
  // Compact NTP form of that sender report's own timestamp.
  uint32_t remote_sr = 0;
  bool has_last_xr_rr = false;
  // The DLRR entry to answer with: SSRC, last RR, delay since last RR.
  uint32_t last_xr_rr_ssrc = 0;
  uint32_t last_xr_rr_last_rr = 0;
  uint32_t last_xr_rr_delay_since_last_rr = 0;
};
