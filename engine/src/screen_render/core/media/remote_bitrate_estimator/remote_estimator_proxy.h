#pragma once
// Records the transport-wide sequence number and arrival time of every RTP packet and
// reports them to the sender in transport-wide feedback every send interval, so the
// sender estimates the bandwidth.
#include <atomic>
#include <cstdint>
#include <map>

#include "core/media/base/crit_section.h"
#include "core/media/base/stoppable_thread.h"
#include "core/media/remote_bitrate_estimator/remote_bitrate_estimator.h"
#include "core/media/remote_bitrate_estimator/sequence_unwrapper.h"
#include "shared_base/burst_log.h"

class Clock;

namespace rtcp {
class RtpRtcp;
class TransportFeedback;
}  // namespace rtcp

class RemoteEstimatorProxy : public RemoteBitrateEstimator {
 public:
  static constexpr int kDefaultSendIntervalMs = 100;
  // Entries reported and older than this are dropped when a new window begins.
  static constexpr int64_t kBackWindowMs = 500;

  // Starts the feedback loop; feedback goes out through the module's RTCP sender.
  RemoteEstimatorProxy(Clock* clock, rtcp::RtpRtcp* rtp_rtcp);
  // No loop: feedback is only built on request.
  explicit RemoteEstimatorProxy(Clock* clock);
  ~RemoteEstimatorProxy() override;

  void OnRttUpdate(int64_t, int64_t) override {}
  void IncomingPacket(int64_t arrival_time_ms, size_t payload_size, const RtpHeaderInfo* header) override;
  bool LatestEstimate(uint32_t*, uint32_t*) const override { return false; }
  void SetMinBitrate(int) override {}
  // Ends the loop and waits for it; safe at any moment, from any thread, more than once.
  void Stop() override;

  // False when the loop thread could not be started.
  bool LoopStarted() const { return loop_.started(); }
  // Fills one packet of at most `max_size_bytes`; false when nothing is left to report.
  bool BuildFeedbackPacket(rtcp::TransportFeedback* feedback_packet, size_t max_size_bytes);
  void OnBitrateChanged(int bitrate_bps);
  int64_t TimeUntilNextProcess();

 private:
  void OnPacketArrival(uint16_t sequence_number, int64_t arrival_time_ms);
  // Adds up to `max_entries` entries from the window start; the new window start.
  int64_t FillPacket(rtcp::TransportFeedback* packet, size_t max_entries, size_t* added) const;
  size_t MaxFeedbackSize() const;
  void Process();

  Clock* const clock_;
  rtcp::RtpRtcp* const rtp_rtcp_;
  int64_t last_process_time_ms_ = -1;

  CritSection lock_;
  uint32_t media_ssrc_ = 0;
  ovix_base::BurstLog missingExtensionLog_;  // reactor thread only
  uint8_t feedback_sequence_ = 0;
  SequenceUnwrapper unwrapper_;
  int64_t window_start_seq_ = -1;
  std::map<int64_t, int64_t> packet_arrival_times_;  // unwrapped sequence -> arrival ms

  std::atomic<int> send_interval_ms_{kDefaultSendIntervalMs};
  StoppableThread loop_;
};
