/*
 * Collects packet arrival times and turns them into transport feedback on a separate loop thread.
 * IncomingPacket stores each arrival in a map ordered by unwrapped sequence number; Process wakes
 * every send interval and drains the map through BuildFeedbackPacket. window_start_seq_ divides
 * the map: entries from it onwards are still to be reported, earlier ones are kept for a while.
 * One lock guards the map, the window and the feedback count, since both threads use them.
 */
#include "core/media/remote_bitrate_estimator/remote_estimator_proxy.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>

#include "common/burst_log.h"
#include "common/logger.h"
#include "core/media/base/clock.h"
#include "core/media/rtcp/rtcp_sender.h"
#include "core/media/rtcp/rtp_rtcp_impl.h"
#include "core/media/rtcp/transport_feedback.h"

namespace {
// FillPacket multiplies arrival times by 1000, so a larger value would overflow 64 bits.
constexpr int64_t kMaxArrivalTimeMs = std::numeric_limits<int64_t>::max() / 1000;
// A jump this far past the window start is a restart of the sender's numbering.
constexpr int64_t kMaxWindowJump = 0x7FFF;
}  // namespace

RemoteEstimatorProxy::RemoteEstimatorProxy(Clock* clock, rtcp::RtpRtcp* rtp_rtcp)
    : clock_(clock), rtp_rtcp_(rtp_rtcp) {
  std::string error;
  if (!loop_.Start([this] { Process(); }, &error)) {
    LOG_E("RemoteEstimatorProxy: cannot start the feedback thread: %s", error.c_str());
  }
}

RemoteEstimatorProxy::RemoteEstimatorProxy(Clock* clock) : clock_(clock), rtp_rtcp_(nullptr) {}

RemoteEstimatorProxy::~RemoteEstimatorProxy() { Stop(); }

void RemoteEstimatorProxy::Stop() {
  loop_.Stop([] { LOG_I("waiting for RemoteEstimatorProxy::Stop() finish~~~~~~~"); },
             [] { LOG_E("RemoteEstimatorProxy::Stop called from its own loop"); });
}

void RemoteEstimatorProxy::IncomingPacket(int64_t arrival_time_ms, size_t payload_size,
                                          const RtpHeaderInfo* header) {
  (void)payload_size;
  if (!header->extension.has_transport_sequence_number) {
    LOG_BURST(missingExtensionLog_, LOG_WARN,
              "RemoteEstimatorProxy: Incoming packet is missing the transport sequence number extension!");
    return;
  }
  CritSectionScope lock(&lock_);
  media_ssrc_ = header->ssrc;
  OnPacketArrival(header->extension.transport_sequence_number, arrival_time_ms);
}

// The caller must hold lock_.
void RemoteEstimatorProxy::OnPacketArrival(uint16_t sequence_number, int64_t arrival_time_ms) {
  if (arrival_time_ms < 0 || arrival_time_ms > kMaxArrivalTimeMs) {
    LOG_E("Arrival time out of bounds: %d", static_cast<int>(arrival_time_ms));
    return;
  }
  const int64_t seq = unwrapper_.Unwrap(sequence_number);

  // With a window start of 100, numbers up to 32867 are accepted and 32868 restarts the window.
  if (window_start_seq_ != -1 && seq > window_start_seq_ + kMaxWindowJump) {
    // Everything held belongs to the old numbering: start over from this packet.
    LOG_W("RemoteEstimatorProxy: transport sequence number jumped to %d, window_start_seq_:%lld, restarting",
          sequence_number, static_cast<long long>(window_start_seq_));
    packet_arrival_times_.clear();
    window_start_seq_ = -1;
  }

  if (packet_arrival_times_.lower_bound(window_start_seq_) == packet_arrival_times_.end()) {
    // Everything held has been reported: drop what is old.
    for (auto it = packet_arrival_times_.begin(); it != packet_arrival_times_.end();) {
      // Stops at the first entry that is not older than this packet's number or is under 500 ms
      // old: for an arrival at 2000, an entry from 1400 goes and one from 1600 stays.
      if (it->first >= seq || arrival_time_ms - it->second < kBackWindowMs) break;
      it = packet_arrival_times_.erase(it);
    }
  }

  // A late packet moves the window back, and entries after it are reported again: with the start
  // at 50, packet 47 makes the next feedback cover 47 onwards, including a held 48 and 49.
  if (window_start_seq_ == -1 || seq < window_start_seq_) window_start_seq_ = seq;

  // A duplicate keeps the arrival time recorded first.
  auto inserted = packet_arrival_times_.emplace(seq, arrival_time_ms);
  if (!inserted.second) {
    LOG_E("ERR OnPacketArrival, seq: %lld, arrival_time:%lld sequence_number:%u", static_cast<long long>(seq),
          static_cast<long long>(arrival_time_ms), sequence_number);
  }
}

// Needs lock_ held and at least one entry at or after the window start, because that entry
// supplies the base time. The base number is the window start itself, so losses at the front show
// as a gap: with start 10 and entries 12 and 13, the base is 10 and 14 is returned.
int64_t RemoteEstimatorProxy::FillPacket(rtcp::TransportFeedback* packet, size_t max_entries,
                                         size_t* added) const {
  auto it = packet_arrival_times_.lower_bound(window_start_seq_);
  packet->SetMediaSsrc(media_ssrc_);
  packet->SetBaseSequenceAndTime(static_cast<uint16_t>(window_start_seq_), it->second * 1000);
  packet->SetFeedbackCount(feedback_sequence_);
  int64_t window_start = window_start_seq_;
  *added = 0;
  for (; it != packet_arrival_times_.end() && *added < max_entries; ++it) {
    if (!packet->AddReceivedPacket(static_cast<uint16_t>(it->first), it->second * 1000)) break;
    window_start = it->first + 1;
    ++*added;
  }
  return window_start;
}

bool RemoteEstimatorProxy::BuildFeedbackPacket(rtcp::TransportFeedback* feedback_packet,
                                               size_t max_size_bytes) {
  CritSectionScope lock(&lock_);
  if (packet_arrival_times_.lower_bound(window_start_seq_) == packet_arrival_times_.end()) return false;
  LOG_T("BuildFeedbackPacket, media_ssrc_:%u", media_ssrc_);

  size_t added = 0;
  int64_t new_window_start = FillPacket(feedback_packet, std::numeric_limits<size_t>::max(), &added);
  // A packet larger than one datagram could never be sent: report fewer entries, the
  // rest waits for the next packet.
  while (added > 1 && feedback_packet->BlockLength() > max_size_bytes) {
    // Scales the count by the size overshoot: 100 entries in 3000 bytes with room for 1200 give
    // 40. Capping at one less than before makes each retry smaller, and the minimum of 1 keeps the
    // window moving.
    const size_t estimate = added * max_size_bytes / feedback_packet->BlockLength();
    const size_t limit = std::max<size_t>(1, std::min(added - 1, estimate));
    *feedback_packet = rtcp::TransportFeedback();
    new_window_start = FillPacket(feedback_packet, limit, &added);
  }
  // Raised once per finished packet, so the retries above share one number; the 8-bit count wraps
  // from 255 to 0.
  ++feedback_sequence_;
  window_start_seq_ = new_window_start;
  return true;
}

size_t RemoteEstimatorProxy::MaxFeedbackSize() const {
  return rtp_rtcp_ ? rtp_rtcp_->rtcp_sender()->MaxPacketSize() : rtcp::RTCPSender::kDefaultMaxPacketSize;
}

void RemoteEstimatorProxy::Process() {
  while (!loop_.stopping()) {
    loop_.WaitFor(std::chrono::milliseconds(send_interval_ms_.load()));
    // Sends as many packets as the backlog needs before waiting again, and checks for a stop
    // between them.
    while (!loop_.stopping()) {
      rtcp::TransportFeedback feedback_packet;
      if (!BuildFeedbackPacket(&feedback_packet, MaxFeedbackSize())) break;
      if (rtp_rtcp_ != nullptr) {
        rtp_rtcp_->rtcp_sender()->SendFeedbackPacket(feedback_packet);
      } else {
        LOG_E("RemoteEstimatorProxy::Process error, rtprtcp_ is nullptr");
      }
    }
  }
  LOG_I("RemoteEstimatorProxy::Process() is over------------");
}

void RemoteEstimatorProxy::OnBitrateChanged(int bitrate_bps) {
  // Feedback of about 68 bytes at 5 % of the bitrate, every 50 to 250 ms.
  constexpr double kMinRate = 2176.0;   // 68 bytes * 8 * 1000 / 250 ms
  constexpr double kMaxRate = 10880.0;  // 68 bytes * 8 * 1000 / 50 ms
  const double rate = std::min(kMaxRate, std::max(kMinRate, 0.05 * bitrate_bps));
  // At 100000 bit/s the share is 5000, giving 544000 / 5000 = 108.8, rounded to 109 ms. The loop
  // reads the new interval at its next wait.
  send_interval_ms_.store(static_cast<int>(0.5 + 68 * 8 * 1000.0 / rate));
}

int64_t RemoteEstimatorProxy::TimeUntilNextProcess() {
  if (last_process_time_ms_ < 0) return 0;
  CritSectionScope lock(&lock_);
  const int64_t next = last_process_time_ms_ + send_interval_ms_.load();
  const int64_t now = clock_->TimeInMilliseconds();
  return next > now ? next - now : 0;
}
