#pragma once
// The RTCP end point of one received video stream: an RTCP sender and receiver, and a
// worker that sends the periodic reports and forwards XR round-trip times.
#include <atomic>
#include <cstdint>

#include "core/media/base/stoppable_thread.h"
#include "core/media/rtcp/rtcp_receiver.h"
#include "core/media/rtcp/rtcp_sender.h"
#include "core/media/rtp/rtcp_feedback_state.h"
#include "shared_base/burst_log.h"

class Clock;
class ReceiveStatistics;
class RtcpRttStats;
class SendRtcp;

namespace rtcp {

class RtpRtcp {
 public:
  // Key-frame request methods.
  static constexpr int32_t kKeyFrameReqPliRtcp = 0;
  static constexpr int32_t kKeyFrameReqFirRtcp = 1;
  // At most this many sequence numbers go into one NACK.
  static constexpr size_t kMaxNackSequenceNumbers = 253;

  RtpRtcp(Clock* clock, RtcpRttStats* rtt_stats, ReceiveStatistics* receive_statistics, SendRtcp* transport);
  ~RtpRtcp();
  RtpRtcp(const RtpRtcp&) = delete;
  RtpRtcp& operator=(const RtpRtcp&) = delete;

  // False when the worker thread could not be started (nothing is then sent periodically).
  bool WorkerStarted() const { return worker_.started(); }
  // Ends the worker and waits for it; safe at any moment, from any thread, more than once.
  void Stop();

  int32_t IncomingRtcpPacket(const uint8_t* packet, size_t length);
  void SetRemoteSSRC(uint32_t ssrc);
  RtcpFeedbackState GetFeedbackState();
  // Asks for every number given, in NACKs of at most kMaxNackSequenceNumbers each: the caller
  // spaces the requests of one number by the round trip.
  int32_t SendNACK(const uint16_t* nack_list, uint16_t size);
  int32_t RequestKeyFrame();
  int32_t SetKeyFrameRequestMethod(int32_t method);
  void SetRTCPStatus(RtcpMode mode);
  void SetRtcpXrRrtrStatus(bool enable);
  int32_t RTT(uint32_t remote_ssrc, int64_t* rtt, int64_t* avg_rtt, int64_t* min_rtt, int64_t* max_rtt) const;
  int32_t RemoteNTP(uint32_t* received_ntp_secs, uint32_t* received_ntp_frac,
                    uint32_t* rtcp_arrival_time_secs, uint32_t* rtcp_arrival_time_frac,
                    uint32_t* rtcp_timestamp) const;

  RTCPSender* rtcp_sender() { return &rtcp_sender_; }
  RTCPReceiver* rtcp_receiver() { return &rtcp_receiver_; }

 private:
  void Process();

  RTCPSender rtcp_sender_;
  RTCPReceiver rtcp_receiver_;
  Clock* const clock_;
  RtcpRttStats* const rtt_stats_;

  const int64_t start_time_ms_;
  std::atomic<int32_t> key_frame_req_method_{kKeyFrameReqPliRtcp};

  StoppableThread worker_;
  ovix_base::BurstLog remoteSsrcLog_;  // reactor thread only
};

}  // namespace rtcp
