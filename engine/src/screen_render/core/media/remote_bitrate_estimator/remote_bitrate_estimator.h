/*
 * Separates what an estimator must supply from what it may leave alone: Process does nothing and
 * GetStats returns false unless overridden. Round-trip times arrive through the observer base
 * class, so one object can serve both roles.
 */
#pragma once
// The bandwidth-estimator interface the RTP front end feeds with every packet.
#include <cstddef>
#include <cstdint>

#include "core/media/rtp/rtp_header_info.h"

class CallStatsObserver {
 public:
  virtual void OnRttUpdate(int64_t avg_rtt_ms, int64_t max_rtt_ms) = 0;
  virtual ~CallStatsObserver() = default;
};

class RemoteBitrateEstimator : public CallStatsObserver {
 public:
  ~RemoteBitrateEstimator() override = default;
  virtual void IncomingPacket(int64_t arrival_time_ms, size_t payload_size, const RtpHeaderInfo* header) = 0;
  virtual void Process(int64_t now_ms) { (void)now_ms; }
  virtual bool LatestEstimate(uint32_t* ssrcs, uint32_t* bitrate_bps) const = 0;
  virtual bool GetStats(void* output) const {
    (void)output;
    return false;
  }
  virtual void SetMinBitrate(int min_bitrate_bps) = 0;
  virtual void Stop() = 0;
};
