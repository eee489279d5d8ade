/*
 * Takes one incoming RTCP datagram apart, stores what it says about senders, losses and round
 * trips, and tells the observers. IncomingPacket parses under the receiver lock: handlers update
 * the members and fill a summary local to that call. The callbacks then run from the summary with
 * the lock released. The getters take the same lock and read what earlier datagrams left behind.
 * SetSsrcs, ResetRemoteSsrc and EnableXrRtt decide which contents count, so they belong before the
 * first packet.
 */
#include "core/media/rtcp/rtcp_receiver.h"

#include "common/logger.h"
#include "core/media/base/clock.h"
#include "core/media/base/time_utils.h"
#include "core/media/rtcp/common_header.h"
#include "core/media/rtcp/compact_ntp.h"
#include "core/media/rtcp/extended_reports.h"
#include "core/media/rtcp/fir.h"
#include "core/media/rtcp/nack.h"
#include "core/media/rtcp/receiver_report.h"
#include "core/media/rtcp/remb.h"
#include "core/media/rtcp/rtcp_packet_type.h"
#include "core/media/rtcp/sender_report.h"

namespace rtcp {

namespace {
// A second FIR with a new sequence number this soon is taken for a repeat.
constexpr int64_t kRtcpMinFrameLengthMs = 17;
}  // namespace

// The pointers are kept as given and not deleted here. Each observer is tested for null before
// use, the clock is not. With receiver_only set, report blocks yield no round trips and NACKs are
// ignored.
RTCPReceiver::RTCPReceiver(Clock* clock, bool receiver_only, RtcpBandwidthObserver* bandwidth_observer,
                           RtcpIntraFrameObserver* intra_frame_observer, RtcpReportObserver* report_observer)
    : clock_(clock),
      receiver_only_(receiver_only),
      bandwidth_observer_(bandwidth_observer),
      intra_frame_observer_(intra_frame_observer),
      report_observer_(report_observer) {}

RTCPReceiver::~RTCPReceiver() = default;

bool RTCPReceiver::IncomingPacket(const uint8_t* packet, size_t length) {
  // Without this test an empty datagram would pass, because the parse loop would find position
  // equal to end at once and report success.
  if (length == 0) return false;
  RtcpPacketSummary summary;
  if (!ParseCompoundPacket(packet, length, &summary)) return false;
  TriggerCallbacksFromRtcpPacket(summary);
  return true;
}

bool RTCPReceiver::ParseCompoundPacket(const uint8_t* packet, size_t length, RtcpPacketSummary* summary) {
  CritSectionScope lock(&rtcp_receiver_lock_);
  const uint8_t* const end = packet + length;
  CommonHeader header;
  // The loop stops on equality with end, so it relies on Parse accepting just those packets that
  // fit in the bytes left.
  for (const uint8_t* position = packet; position != end; position = header.NextPacket()) {
    if (!header.Parse(position, static_cast<size_t>(end - position))) {
      // A bad first header rejects the datagram and no callback runs. A bad later one keeps what
      // came before: a valid receiver report followed by unparsable bytes is still reported, and
      // the result is true.
      if (position == packet) return false;
      break;  // the rest of the datagram is ignored
    }
    switch (header.type()) {
      case SenderReport::kPacketType:
        HandleSenderReport(header, summary);
        break;
      case ReceiverReport::kPacketType:
        HandleReceiverReport(header, summary);
        break;
      case Rtpfb::kPacketType:
        // Several feedback formats share this packet type, so fmt picks the handler and other
        // formats pass without setting a flag.
        if (header.fmt() == Nack::kFeedbackMessageType) HandleNack(header, summary);
        break;
      case Psfb::kPacketType:
        if (header.fmt() == Fir::kFeedbackMessageType) {
          HandleFir(header, summary);
        } else if (header.fmt() == Remb::kFeedbackMessageType) {
          HandleRemb(header, summary);
        }
        break;
      case ExtendedReports::kPacketType:
        HandleXr(header, summary);
        break;
      default:
        break;
    }
  }
  return true;
}

void RTCPReceiver::HandleSenderReport(const CommonHeader& header, RtcpPacketSummary* summary) {
  SenderReport sender_report;
  if (!sender_report.Parse(header)) return;
  const uint32_t remote_ssrc = sender_report.sender_ssrc();
  summary->remote_ssrc = remote_ssrc;
  // Timing is kept just for the selected remote SSRC. A report from another sender still carries
  // useful blocks, so it is flagged as a receiver report instead.
  if (remote_ssrc == remote_ssrc_) {
    summary->packet_type_flags |= kRtcpSr;
    // NTP time holds seconds in the upper 32 bits and the fraction in the lower:
    // 0x0000000A80000000 gives 10 seconds and 0x80000000, half a second.
    remote_sender_ntp_secs_ = static_cast<uint32_t>(sender_report.ntp() >> 32);
    remote_sender_ntp_frac_ = static_cast<uint32_t>(sender_report.ntp());
    remote_sender_rtp_time_ = sender_report.rtp_timestamp();
    remote_sender_packet_count_ = sender_report.sender_packet_count();
    remote_sender_octet_count_ = sender_report.sender_octet_count();
    // Arrival is taken from the local clock. Being nonzero, it also tells GetLastSenderReport that
    // a report is there.
    last_received_sr_ntp_ = clock_->CurrentNtpTime();
  } else {
    summary->packet_type_flags |= kRtcpRr;
  }
  for (const ReportBlock& block : sender_report.report_blocks())
    HandleReportBlock(block, summary, remote_ssrc);
}

void RTCPReceiver::HandleReceiverReport(const CommonHeader& header, RtcpPacketSummary* summary) {
  ReceiverReport receiver_report;
  if (!receiver_report.Parse(header)) {
    LOG_I("HandleReceiverReport return-----------------------");
    return;
  }
  const uint32_t remote_ssrc = receiver_report.sender_ssrc();
  summary->remote_ssrc = remote_ssrc;
  // The flag is set even if the report has no blocks, so the observers may get an empty list.
  summary->packet_type_flags |= kRtcpRr;
  for (const ReportBlock& block : receiver_report.report_blocks())
    HandleReportBlock(block, summary, remote_ssrc);
}

void RTCPReceiver::HandleReportBlock(const ReportBlock& block, RtcpPacketSummary* summary,
                                     uint32_t remote_ssrc) {
  // Only blocks about our own streams count; the engine registers none.
  if (registered_ssrcs_.count(block.source_ssrc()) == 0) {
    LOG_I(
        "============== RTCPReceiver::HandleReportBlock, source_ssrc(): %u, remote_ssrc:%u, fraction_lost:%u",
        block.source_ssrc(), remote_ssrc, block.fraction_lost());
    return;
  }
  // Records are keyed by our stream, then by the reporter. The loss fields below are overwritten
  // by each new block, while the round-trip totals build up over the record's life.
  ReceivedReportBlock& record = received_report_blocks_[block.source_ssrc()][remote_ssrc];
  record.remote_ssrc = remote_ssrc;
  record.source_ssrc = block.source_ssrc();
  record.fraction_lost = block.fraction_lost();
  record.cumulative_lost = block.cumulative_lost();
  record.extended_highest_sequence_number = block.extended_high_seq_num();
  record.jitter = block.jitter();
  record.delay_since_last_sr = block.delay_since_last_sr();
  record.last_sr = block.last_sr();

  int64_t rtt_ms = 0;
  // A last_sr of 0 means the reporter has not yet received a sender report, so there is nothing to
  // measure from and rtt_ms stays 0.
  if (!receiver_only_ && block.last_sr() != 0) {
    const uint32_t now = CompactNtp(clock_->CurrentNtpTime());
    // Compact NTP counts 1/65536 s, and the time the reporter held our report is taken off. With
    // now 0x000A8000, delay 0x4000 and last_sr 0x000A0000 the rest is 0x4000, about 250 ms.
    rtt_ms = CompactNtpIntervalToMs(now - block.delay_since_last_sr() - block.last_sr());
    if (rtt_ms > record.max_rtt_ms) record.max_rtt_ms = rtt_ms;
    // The first sample must replace the initial 0, or the minimum would stay there. Samples of 40
    // and 30 ms give minimum 30, maximum 40 and sum 70.
    if (record.num_rtts == 0 || rtt_ms < record.min_rtt_ms) record.min_rtt_ms = rtt_ms;
    record.last_rtt_ms = rtt_ms;
    record.sum_rtt_ms += rtt_ms;
    ++record.num_rtts;
  }
  LOG_I("RTCPReceiver::HandleReportBlock, source_ssrc(): %u, remote_ssrc:%u, fraction_lost:%u",
        block.source_ssrc(), remote_ssrc, block.fraction_lost());
  // With several blocks in a datagram the last one handled sets this value, while the list keeps a
  // copy of each record as it stands now.
  summary->rtt_ms = rtt_ms;
  summary->report_blocks.push_back(record);
}

void RTCPReceiver::HandleNack(const CommonHeader& header, RtcpPacketSummary* summary) {
  Nack nack;
  if (!nack.Parse(header)) {
    LOG_W("HandleNack, nack.Parse() failed");
    return;
  }
  if (!receiver_only_ && nack.media_ssrc() == main_ssrc_) {
    const std::vector<uint16_t>& ids = nack.packet_ids();
    // Numbers are appended, so several NACK packets in one datagram merge in order of arrival,
    // duplicates included.
    summary->nack_sequence_numbers.insert(summary->nack_sequence_numbers.end(), ids.begin(), ids.end());
    if (!ids.empty()) summary->packet_type_flags |= kRtcpNack;
  } else {
    LOG_W("HandleNack, main_ssrc_(%u) != nack.media_ssrc(%u)", main_ssrc_, nack.media_ssrc());
  }
}

void RTCPReceiver::HandleRemb(const CommonHeader& header, RtcpPacketSummary* summary) {
  Remb remb;
  if (!remb.Parse(header)) return;
  summary->packet_type_flags |= kRtcpRemb;
  // A later REMB in the same datagram replaces the earlier estimate.
  summary->receiver_estimated_max_bitrate_bps = remb.bitrate_bps();
}

void RTCPReceiver::HandleFir(const CommonHeader& header, RtcpPacketSummary* summary) {
  Fir fir;
  if (!fir.Parse(header)) return;
  for (const Fir::Request& request : fir.requests()) {
    // One FIR can hold requests for several streams; just those for our main SSRC matter.
    if (request.ssrc != main_ssrc_) continue;
    const int64_t now_ms = clock_->TimeInMilliseconds();
    auto it = last_fir_.find(fir.sender_ssrc());
    if (it != last_fir_.end()) {
      // Updated before the repeat checks, so a sender that keeps repeating itself still counts as
      // active when an entry must be evicted.
      it->second.seen_ms = now_ms;
      if (it->second.sequence_number == request.seq_nr) continue;  // a repeat
      // Measured from the last accepted request. After number 5 at 1000 ms, number 6 at 1012 is
      // dropped and 5 stays stored; number 6 at 1020 is 20 ms later and is accepted.
      if (now_ms - it->second.request_ms < kRtcpMinFrameLengthMs) continue;
      it->second = LastFir{now_ms, request.seq_nr, now_ms};
    } else {
      // Room is made before the insert, which keeps the table at kMaxFirSenders entries or fewer.
      // A sender that was evicted and comes back is treated as new.
      if (last_fir_.size() >= kMaxFirSenders) {
        // Spoofed sender SSRCs must not grow the table: the sender silent the longest goes.
        auto oldest = last_fir_.begin();
        for (auto e = last_fir_.begin(); e != last_fir_.end(); ++e) {
          if (e->second.seen_ms < oldest->second.seen_ms) oldest = e;
        }
        last_fir_.erase(oldest);
      }
      last_fir_.emplace(fir.sender_ssrc(), LastFir{now_ms, request.seq_nr, now_ms});
    }
    summary->packet_type_flags |= kRtcpFir;
  }
}

// XR results go into members and not into the summary, so a datagram with nothing but XR triggers
// no observer; the values are fetched through the getters.
void RTCPReceiver::HandleXr(const CommonHeader& header, RtcpPacketSummary* summary) {
  (void)summary;
  LOG_T("HandleXr-----------------");
  ExtendedReports xr;
  if (!xr.Parse(header)) {
    LOG_W("HandleXr Parse Failed-----------------");
    return;
  }
  if (xr.rrtr()) {
    LOG_T("HandleXr HandleXrReceiveReferenceTime-----------------");
    HandleXrReceiveReferenceTime(xr.sender_ssrc(), xr.rrtr()->ntp());
  }
  for (const DlrrEntry& entry : xr.dlrr().sub_blocks()) HandleXrDlrrReportBlock(entry);
}

void RTCPReceiver::HandleXrReceiveReferenceTime(uint32_t sender_ssrc, uint64_t ntp) {
  // The newest reference time replaces the previous one, whoever sent it. GetXrReceiveTimeInfo
  // later pairs it with the arrival time to form a DLRR entry.
  remote_time_info_ssrc_ = sender_ssrc;
  remote_time_info_last_rr_ = CompactNtp(ntp);
  last_received_xr_ntp_ = clock_->CurrentNtpTime();
  LOG_I("HandleXrReceiveReferenceTime, last_rr: %u", remote_time_info_last_rr_);
}

void RTCPReceiver::HandleXrDlrrReportBlock(const DlrrEntry& entry) {
  // Every entry is used whatever SSRC it names: the engine registers no own SSRC.
  if (registered_ssrcs_.count(entry.ssrc) == 0)
    LOG_T("HandleXrDlrrReportBlock, error(ssrc: %u) ", entry.ssrc);
  if (!xr_rrtr_status_) {
    LOG_W("HandleXrDlrrReportBlock, error: xr_rrtr_status_ is false");
    return;
  }
  const uint32_t send_time_ntp = entry.last_rr;
  // Zero means the other side has not received a reference time from us, so no round trip can be
  // derived.
  if (send_time_ntp == 0) {
    LOG_W("HandleXrDlrrReportBlock, error: send_time_ntp is 0");
    return;
  }
  const uint32_t now = CompactNtp(clock_->CurrentNtpTime());
  // Unsigned subtraction survives the wrap of compact time: now 0x800, delay 0x800 and last_rr
  // 0xFFFFF800 leave 0x800, about 31 ms. With several entries the last one stays.
  xr_rr_rtt_ms_ = CompactNtpIntervalToMs(now - entry.delay_since_last_rr - send_time_ntp);
  LOG_T("HandleXrDlrrReportBlock, xr_rr_rtt_ms_ is %lld", static_cast<long long>(xr_rr_rtt_ms_));
}

void RTCPReceiver::TriggerCallbacksFromRtcpPacket(const RtcpPacketSummary& summary) {
  uint32_t local_ssrc;
  {
    // The lock covers just this copy. It is released before the observers run, so they may call
    // back into this object.
    CritSectionScope lock(&rtcp_receiver_lock_);
    local_ssrc = main_ssrc_;
  }
  if (!receiver_only_ && (summary.packet_type_flags & kRtcpNack) && !summary.nack_sequence_numbers.empty()) {
    LOG_I("Incoming NACK length: %u", static_cast<unsigned>(summary.nack_sequence_numbers.size()));
    if (report_observer_) report_observer_->OnReceivedNack(summary.nack_sequence_numbers);
  }
  if (intra_frame_observer_ && (summary.packet_type_flags & (kRtcpPli | kRtcpFir))) {
    if (summary.packet_type_flags & kRtcpPli) {
      LOG_I("Incoming PLI from SSRC: %u", summary.remote_ssrc);
    } else {
      LOG_I("Incoming FIR from SSRC: %u", summary.remote_ssrc);
    }
    // The observer gets our own main SSRC, the stream that needs a key frame, and is called once
    // per datagram however many requests it held.
    intra_frame_observer_->OnReceivedIntraFrameRequest(local_ssrc);
  }
  const bool has_report = (summary.packet_type_flags & (kRtcpSr | kRtcpRr)) != 0;
  if (bandwidth_observer_) {
    if (summary.packet_type_flags & kRtcpRemb) {
      bandwidth_observer_->OnReceivedEstimatedBitrate(summary.receiver_estimated_max_bitrate_bps);
    }
    if (has_report) {
      // A round trip of 0 here means that none was measured.
      bandwidth_observer_->OnReceivedRtcpReceiverReport(summary.report_blocks, summary.rtt_ms,
                                                        clock_->TimeInMilliseconds());
    }
  }
  if (has_report && report_observer_) report_observer_->OnReceivedReportBlocks(summary.report_blocks);
}

// Clears the stored sender report too, so the old sender's timing is not taken for the new one's.
// Report blocks, XR values and the FIR table stay.
void RTCPReceiver::ResetRemoteSsrc(uint32_t ssrc) {
  CritSectionScope lock(&rtcp_receiver_lock_);
  remote_sender_ntp_secs_ = 0;
  remote_sender_ntp_frac_ = 0;
  remote_sender_rtp_time_ = 0;
  remote_sender_packet_count_ = 0;
  remote_sender_octet_count_ = 0;
  last_received_sr_ntp_ = 0;
  remote_ssrc_ = ssrc;
}

uint32_t RTCPReceiver::CurrentRemoteSsrc() const {
  CritSectionScope lock(&rtcp_receiver_lock_);
  return remote_ssrc_;
}

// GetRoundTripTimes looks up main_ssrc, but blocks are stored just for registered SSRCs, so
// main_ssrc must be in the set for round trips to show up.
void RTCPReceiver::SetSsrcs(uint32_t main_ssrc, const std::set<uint32_t>& registered_ssrcs) {
  CritSectionScope lock(&rtcp_receiver_lock_);
  main_ssrc_ = main_ssrc;
  registered_ssrcs_ = registered_ssrcs;
}

void RTCPReceiver::EnableXrRtt(bool enable) {
  CritSectionScope lock(&rtcp_receiver_lock_);
  xr_rrtr_status_ = enable;
}

bool RTCPReceiver::GetLastSenderReport(uint32_t* ntp_secs, uint32_t* ntp_frac, uint32_t* rtcp_arrival_secs,
                                       uint32_t* rtcp_arrival_frac, uint32_t* rtcp_timestamp) const {
  CritSectionScope lock(&rtcp_receiver_lock_);
  if (last_received_sr_ntp_ == 0) return false;
  // Each output may be null when the caller does not need it; on failure none is written.
  if (ntp_secs) *ntp_secs = remote_sender_ntp_secs_;
  if (ntp_frac) *ntp_frac = remote_sender_ntp_frac_;
  if (rtcp_arrival_secs) *rtcp_arrival_secs = static_cast<uint32_t>(last_received_sr_ntp_ >> 32);
  if (rtcp_arrival_frac) *rtcp_arrival_frac = static_cast<uint32_t>(last_received_sr_ntp_);
  if (rtcp_timestamp) *rtcp_timestamp = remote_sender_rtp_time_;
  return true;
}

bool RTCPReceiver::GetXrReceiveTimeInfo(DlrrEntry* info) const {
  CritSectionScope lock(&rtcp_receiver_lock_);
  if (last_received_xr_ntp_ == 0) return false;
  info->ssrc = remote_time_info_ssrc_;
  info->last_rr = remote_time_info_last_rr_;
  // The delay is worked out at the time of the call, so the entry should be sent soon after.
  // Arrival at 10.0 s and a call at 10.5 s give 0x8000.
  info->delay_since_last_rr = CompactNtp(clock_->CurrentNtpTime()) - CompactNtp(last_received_xr_ntp_);
  return true;
}

int32_t RTCPReceiver::GetRoundTripTimes(uint32_t remote_ssrc, int64_t* last_rtt_ms, int64_t* avg_rtt_ms,
                                        int64_t* min_rtt_ms, int64_t* max_rtt_ms) const {
  CritSectionScope lock(&rtcp_receiver_lock_);
  auto by_source = received_report_blocks_.find(main_ssrc_);
  if (by_source == received_report_blocks_.end()) return -1;
  auto it = by_source->second.find(remote_ssrc);
  // A record may exist without a sample; this test also guards the division below.
  if (it == by_source->second.end() || it->second.num_rtts == 0) return -1;
  const ReceivedReportBlock& record = it->second;
  if (last_rtt_ms) *last_rtt_ms = record.last_rtt_ms;
  // Integer division drops the fraction: 40 and 45 ms average to 42.
  if (avg_rtt_ms) *avg_rtt_ms = record.sum_rtt_ms / static_cast<int64_t>(record.num_rtts);
  if (min_rtt_ms) *min_rtt_ms = record.min_rtt_ms;
  if (max_rtt_ms) *max_rtt_ms = record.max_rtt_ms;
  return 0;
}

size_t RTCPReceiver::FirSenderCount() const {
  CritSectionScope lock(&rtcp_receiver_lock_);
  return last_fir_.size();
}

bool RTCPReceiver::GetAndResetXrRrRtt(int64_t* rtt_ms) {
  CritSectionScope lock(&rtcp_receiver_lock_);
  // Zero doubles as the empty mark, so the reset below makes a second call return false until
  // another DLRR entry is measured.
  if (xr_rr_rtt_ms_ == 0) return false;
  *rtt_ms = xr_rr_rtt_ms_;
  xr_rr_rtt_ms_ = 0;
  return true;
}

}  // namespace rtcp
