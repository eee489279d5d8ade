/*
 * Ties one RTCP sender and one receiver together and drives them from a worker thread. Incoming
 * packets go to the receiver; what it learns from them comes back through GetFeedbackState, which
 * is attached to each outgoing request and periodic report. The worker wakes every 10 ms, passes
 * on a new XR round trip and sends a report when the sender says one is due. Requests come from
 * the callers' threads, so the sender and receiver are used by several threads at once.
 */
#include "core/media/rtcp/rtp_rtcp_impl.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "common/burst_log.h"
#include "common/logger.h"
#include "core/media/base/clock.h"
#include "core/media/rtcp/compact_ntp.h"
#include "core/media/rtp/rtcp_rtt_stats.h"

namespace rtcp {

namespace {
constexpr auto kProcessInterval = std::chrono::milliseconds(10);
// XR round trips are forwarded only after the first second.
constexpr int64_t kRttForwardDelayMs = 1000;
}  // namespace

RtpRtcp::RtpRtcp(Clock* clock, RtcpRttStats* rtt_stats, ReceiveStatistics* receive_statistics,
                 SendRtcp* transport)
    : rtcp_sender_(false, clock, receive_statistics, transport),
      rtcp_receiver_(clock, false, nullptr, nullptr, nullptr),
      clock_(clock),
      rtt_stats_(rtt_stats),
      start_time_ms_(clock->TimeInMilliseconds()) {
  // The worker starts last, because Process uses the sender, the receiver, the clock and the start
  // time at once. A failed start is logged and the object remains usable for direct requests.
  std::string error;
  if (!worker_.Start([this] { Process(); }, &error)) {
    LOG_E("RtpRtcp: cannot start the worker thread: %s", error.c_str());
  }
}

// Stopping here ends the worker before the members it uses are destroyed.
RtpRtcp::~RtpRtcp() { Stop(); }

void RtpRtcp::Stop() {
  worker_.Stop([] { LOG_I("waiting for RtpRtcp::Process finish~~~~~~~~~~"); },
               [] { LOG_E("RtpRtcp::Stop called from its own worker"); });
}

void RtpRtcp::Process() {
  while (!worker_.stopping()) {
    // Serves as both the pause between rounds and the stop signal: a true result leaves the loop
    // without another report.
    if (worker_.WaitFor(kProcessInterval)) break;
    const int64_t now = clock_->TimeInMilliseconds();
    int64_t rtt_ms = 0;
    // The order matters: during the first second, or without rtt_stats_, the round trip is not
    // taken out of the receiver. With a start at 5000 ms, forwarding begins at 6000 ms.
    if (now >= start_time_ms_ + kRttForwardDelayMs && rtt_stats_ != nullptr &&
        rtcp_receiver_.GetAndResetXrRrRtt(&rtt_ms)) {
      LOG_T("GetAndResetXrRrRtt, rtt: %lld ms", static_cast<long long>(rtt_ms));
      rtt_stats_->OnRttUpdate(rtt_ms);
    }
    if (rtcp_sender_.TimeToSendRTCPReport(false)) rtcp_sender_.SendRTCP(GetFeedbackState(), kRtcpReport);
  }
  LOG_I("RtpRtcp::Process() is over----------------");
}

int32_t RtpRtcp::IncomingRtcpPacket(const uint8_t* packet, size_t length) {
  return rtcp_receiver_.IncomingPacket(packet, length) ? 0 : -1;
}

// Call on the reactor thread, to which remoteSsrcLog_ belongs. Sender and receiver have to change
// together, or reports would name one source while the receiver follows another.
void RtpRtcp::SetRemoteSSRC(uint32_t ssrc) {
  LOG_BURST(remoteSsrcLog_, LOG_INFO, "RtpRtcp::SetRemoteSSRC, ssrc: %u", ssrc);
  rtcp_sender_.SetMediaSsrc(ssrc);
  rtcp_receiver_.ResetRemoteSsrc(ssrc);
}

RtcpFeedbackState RtpRtcp::GetFeedbackState() {
  RtcpFeedbackState state;
  uint32_t received_ntp_secs = 0;
  uint32_t received_ntp_frac = 0;
  // The last_rr fields receive the arrival time of the latest sender report. Together with
  // remote_sr they let a report block state which report was seen and how long ago.
  if (rtcp_receiver_.GetLastSenderReport(&received_ntp_secs, &received_ntp_frac, &state.last_rr_ntp_secs,
                                         &state.last_rr_ntp_frac, nullptr)) {
    state.remote_sr = CompactNtp(received_ntp_secs, received_ntp_frac);
  }
  DlrrEntry entry;
  state.has_last_xr_rr = rtcp_receiver_.GetXrReceiveTimeInfo(&entry);
  // Without XR receive time info these three fields keep their defaults, so readers must check
  // has_last_xr_rr first.
  if (state.has_last_xr_rr) {
    state.last_xr_rr_ssrc = entry.ssrc;
    state.last_xr_rr_last_rr = entry.last_rr;
    state.last_xr_rr_delay_since_last_rr = entry.delay_since_last_rr;
  }
  return state;
}

int32_t RtpRtcp::SendNACK(const uint16_t* nack_list, uint16_t size) {
  if (nack_list == nullptr || size == 0) return -1;
  int32_t result = 0;
  // A list of 600 goes out as 253, 253 and 94. The index is wider than size on purpose: for 65535
  // entries a 16-bit index would step from 65527 to 244 and never finish.
  for (size_t first = 0; first < size; first += kMaxNackSequenceNumbers) {
    const size_t count = std::min<size_t>(size - first, kMaxNackSequenceNumbers);
    // A failed part does not stop the later ones; the call still returns -1 at the end.
    if (rtcp_sender_.SendRTCP(GetFeedbackState(), kRtcpNack, static_cast<int32_t>(count),
                              nack_list + first) != 0)
      result = -1;
  }
  return result;
}

int32_t RtpRtcp::RequestKeyFrame() {
  switch (key_frame_req_method_.load()) {
    case kKeyFrameReqPliRtcp:
      return rtcp_sender_.SendRTCP(GetFeedbackState(), kRtcpPli);
    case kKeyFrameReqFirRtcp:
      return rtcp_sender_.SendRTCP(GetFeedbackState(), kRtcpFir);
    default:
      return -1;
  }
}

int32_t RtpRtcp::SetKeyFrameRequestMethod(int32_t method) {
  // Any value is accepted here; one that is neither of the two known methods makes RequestKeyFrame
  // return -1 and send nothing.
  key_frame_req_method_.store(method);
  return 0;
}

void RtpRtcp::SetRTCPStatus(RtcpMode mode) { rtcp_sender_.SetRTCPStatus(mode); }

// Both halves are switched together: an XR round trip needs our reference time sent out and the
// peer's answer to it evaluated.
void RtpRtcp::SetRtcpXrRrtrStatus(bool enable) {
  rtcp_receiver_.EnableXrRtt(enable);
  rtcp_sender_.EnableReferenceTimeReports(enable);
}

int32_t RtpRtcp::RTT(uint32_t remote_ssrc, int64_t* rtt, int64_t* avg_rtt, int64_t* min_rtt,
                     int64_t* max_rtt) const {
  return rtcp_receiver_.GetRoundTripTimes(remote_ssrc, rtt, avg_rtt, min_rtt, max_rtt);
}

int32_t RtpRtcp::RemoteNTP(uint32_t* received_ntp_secs, uint32_t* received_ntp_frac,
                           uint32_t* rtcp_arrival_time_secs, uint32_t* rtcp_arrival_time_frac,
                           uint32_t* rtcp_timestamp) const {
  return rtcp_receiver_.GetLastSenderReport(received_ntp_secs, received_ntp_frac, rtcp_arrival_time_secs,
                                            rtcp_arrival_time_frac, rtcp_timestamp)
             ? 0
             : -1;
}

}  // namespace rtcp
