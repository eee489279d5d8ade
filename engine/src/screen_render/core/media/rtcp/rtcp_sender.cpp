/*
 * Decides which RTCP packets are due, builds them from the current state and sends them as a
 * compound. Requested types wait in report_flags_; SendCompoundRTCP adds its own, lets
 * PrepareReport settle the report, the next deadline and the report blocks, then runs the builder
 * for each pending type. Sending happens after the lock is released. The builders and flag helpers
 * take no lock themselves and count on the caller holding it. SendFeedbackPacket bypasses the
 * flags and sends its packet directly.
 */
#include "core/media/rtcp/rtcp_sender.h"

#include <algorithm>

#include "common/logger.h"
#include "core/media/base/clock.h"
#include "core/media/rtcp/compact_ntp.h"
#include "core/media/rtcp/extended_reports.h"
#include "core/media/rtcp/fir.h"
#include "core/media/rtcp/nack.h"
#include "core/media/rtcp/packet_container.h"
#include "core/media/rtcp/receiver_report.h"
#include "core/media/rtcp/remb.h"
#include "core/media/rtcp/sender_report.h"
#include "core/media/rtcp/transport_feedback.h"
#include "core/media/rtp/receive_statistics.h"
#include "core/media/rtp/send_rtcp.h"

namespace rtcp {

namespace {
// The two first-report delays count from the moment RTCP is switched on; later deadlines are drawn
// in PrepareReport.
constexpr int64_t kVideoFirstReportDelayMs = 500;
constexpr int64_t kAudioFirstReportDelayMs = 2500;
constexpr int64_t kDefaultReportIntervalMs = 5000;
// Caps the interval before it is randomised, so an actual wait can still reach about 1500 ms.
constexpr int64_t kVideoMaxReportIntervalMs = 1000;

// Sends each datagram of one transport-wide feedback packet, remembering a failure.
class FeedbackSender : public RtcpPacket::PacketReadyCallback {
 public:
  explicit FeedbackSender(SendRtcp* transport) : transport_(transport) {}
  void OnPacketReady(uint8_t* data, size_t length) override {
    // A result of 0 counts as a failure too. The mark is not cleared, so one lost datagram fails
    // the whole feedback packet even if later ones go out.
    if (transport_->SendRtcpPacket(data, static_cast<uint32_t>(length)) <= 0) send_failure_ = true;
  }
  bool send_failure() const { return send_failure_; }

 private:
  SendRtcp* const transport_;
  bool send_failure_ = false;
};
}  // namespace

// The clock is read here to seed the random generator and must not be null. The receive statistics
// may be null; reports then carry no blocks.
RTCPSender::RTCPSender(bool audio, Clock* clock, ReceiveStatistics* receive_statistics,
                       SendRtcp* outgoing_transport)
    : audio_(audio),
      clock_(clock),
      random_(static_cast<uint64_t>(clock->TimeInMicroseconds())),
      receive_statistics_(receive_statistics),
      transport_(outgoing_transport) {
  // SendCompoundRTCP looks types up here and skips those without an entry. A new packet type needs
  // its builder added to this table, and the XR types share one key because SetFlag folds them
  // together.
  builders_[kRtcpSr] = &RTCPSender::BuildSR;
  builders_[kRtcpRr] = &RTCPSender::BuildRR;
  builders_[kRtcpNack] = &RTCPSender::BuildNACK;
  builders_[kRtcpFir] = &RTCPSender::BuildFIR;
  builders_[kRtcpRemb] = &RTCPSender::BuildREMB;
  builders_[kRtcpAnyExtendedReports] = &RTCPSender::BuildExtendedReports;
}

RTCPSender::~RTCPSender() = default;

void RTCPSender::SetRTCPStatus(RtcpMode mode) {
  CritSectionScope lock(&critical_section_rtcp_sender_);
  // Just the step from off to on starts the schedule; a change between compound and reduced size
  // keeps the current deadline. Video switched on at 10000 ms is first due at 10500, audio at
  // 12500.
  if (method_ == kRtcpOff && mode != kRtcpOff) {
    next_time_to_send_rtcp_ =
        clock_->TimeInMilliseconds() + (audio_ ? kAudioFirstReportDelayMs : kVideoFirstReportDelayMs);
  }
  method_ = mode;
}

RtcpMode RTCPSender::Status() const {
  CritSectionScope lock(&critical_section_rtcp_sender_);
  return method_;
}

void RTCPSender::SetMediaSsrc(uint32_t ssrc) {
  CritSectionScope lock(&critical_section_rtcp_sender_);
  // Used as the media SSRC of outgoing NACKs and as the target of FIR requests.
  remote_ssrc_ = ssrc;
}

void RTCPSender::EnableReferenceTimeReports(bool enable) {
  CritSectionScope lock(&critical_section_rtcp_sender_);
  // Takes effect in reports built while not sending; a sender leaves the reference time out.
  xr_send_receiver_reference_time_enabled_ = enable;
}

bool RTCPSender::ReferenceTimeReportsEnabled() const {
  CritSectionScope lock(&critical_section_rtcp_sender_);
  return xr_send_receiver_reference_time_enabled_;
}

// The first SSRC, set while the old one is 0, leaves the deadline alone, so the initial delay
// still holds.
void RTCPSender::SetSSRC(uint32_t ssrc) {
  CritSectionScope lock(&critical_section_rtcp_sender_);
  // A new own SSRC is announced soon.
  if (ssrc_ != 0) next_time_to_send_rtcp_ = clock_->TimeInMilliseconds() + 100;
  ssrc_ = ssrc;
}

uint32_t RTCPSender::SSRC() const {
  CritSectionScope lock(&critical_section_rtcp_sender_);
  return ssrc_;
}

void RTCPSender::SetMaxRtpPacketSize(size_t max_packet_size) {
  CritSectionScope lock(&critical_section_rtcp_sender_);
  // SendFeedbackPacket builds in a stack buffer of this size, so a larger limit would be of no
  // use.
  max_packet_size_ = std::min(max_packet_size, PacketContainer::kBufferSize);
}

size_t RTCPSender::MaxPacketSize() const {
  CritSectionScope lock(&critical_section_rtcp_sender_);
  return max_packet_size_;
}

void RTCPSender::SetSendingStatus(bool sending) {
  CritSectionScope lock(&critical_section_rtcp_sender_);
  // Decides whether PrepareReport picks a sender or a receiver report.
  sending_ = sending;
}

bool RTCPSender::Sending() const {
  CritSectionScope lock(&critical_section_rtcp_sender_);
  return sending_;
}

void RTCPSender::SetREMBStatus(bool enable) {
  CritSectionScope lock(&critical_section_rtcp_sender_);
  remb_enabled_ = enable;
}

bool RTCPSender::REMB() const {
  CritSectionScope lock(&critical_section_rtcp_sender_);
  return remb_enabled_;
}

void RTCPSender::SetREMBData(uint32_t bitrate, const std::vector<uint32_t>& ssrcs) {
  CritSectionScope lock(&critical_section_rtcp_sender_);
  remb_bitrate_ = bitrate;
  remb_ssrcs_ = ssrcs;
  // Stored as persistent, so the estimate goes out with later compounds as well and not just the
  // next one.
  if (remb_enabled_) SetFlag(kRtcpRemb, false);
  // Makes the report due at once, so the next TimeToSendRTCPReport returns true unless RTCP is
  // off.
  next_time_to_send_rtcp_ = clock_->TimeInMilliseconds();
}

int64_t RTCPSender::NextReportTimeForTesting() const {
  CritSectionScope lock(&critical_section_rtcp_sender_);
  return next_time_to_send_rtcp_;
}

bool RTCPSender::TimeToSendRTCPReport(bool send_keyframe_before_rtp) const {
  int64_t now = clock_->TimeInMilliseconds();
  CritSectionScope lock(&critical_section_rtcp_sender_);
  if (method_ == kRtcpOff) return false;
  // Lets a report go out ahead of a key frame if it would be due within 100 ms. With a deadline of
  // 5000, a video call at 4920 returns true before a key frame and false otherwise.
  if (!audio_ && send_keyframe_before_rtp) now += 100;
  if (now >= next_time_to_send_rtcp_) {
    LOG_T("now:%lld, next_time_to_send_rtcp_:%lld", static_cast<long long>(now),
          static_cast<long long>(next_time_to_send_rtcp_));
    return true;
  }
  // Covers a millisecond counter that starts again after 32 bits. With now 0x100 and a deadline of
  // 0xFFFFF000 the report would otherwise seem some 49 days away.
  if (now < 0x0000FFFF && next_time_to_send_rtcp_ > 0xFFFF0000) {
    // The clock wrapped.
    LOG_I("------------- now:%lld, next_time_to_send_rtcp_:%lld", static_cast<long long>(now),
          static_cast<long long>(next_time_to_send_rtcp_));
    return true;
  }
  return false;
}

int32_t RTCPSender::SendRTCP(const RtcpFeedbackState& feedback_state, RtcpPacketTypeFlag packet_type,
                             int32_t nack_size, const uint16_t* nack_list) {
  return SendCompoundRTCP(feedback_state, std::set<RtcpPacketTypeFlag>{packet_type}, nack_size, nack_list);
}

int32_t RTCPSender::SendCompoundRTCP(const RtcpFeedbackState& feedback_state,
                                     const std::set<RtcpPacketTypeFlag>& packet_types, int32_t nack_size,
                                     const uint16_t* nack_list) {
  // Declared outside the locked block because the collected packets are sent after it ends.
  PacketContainer container(transport_);
  size_t max_packet_size;
  {
    CritSectionScope lock(&critical_section_rtcp_sender_);
    if (method_ == kRtcpOff) {
      LOG_W("Can't send rtcp if it is disabled.");
      return -1;
    }
    // Volatile entries are erased once the loop below reaches them, so a request made through this
    // call is served once.
    for (RtcpPacketTypeFlag type : packet_types) SetFlag(type, true);

    // A negative time means no frame has been captured, and BuildSR needs one to work out its RTP
    // timestamp. Sender report requests are therefore taken out here.
    if (last_frame_capture_time_ms_ < 0) {
      const bool consumed_sr_flag = ConsumeFlag(kRtcpSr);
      const bool consumed_report_flag = sending_ && ConsumeFlag(kRtcpReport);
      // If the sender report was the sole request, leaving it out is no error and the caller gets
      // 0.
      if ((consumed_sr_flag || consumed_report_flag) && AllVolatileFlagsConsumed()) {
        LOG_W("This call was for Sender Report and nothing else");
        return 0;
      }
      // Compound mode demands a report with each send and a sender cannot build one yet, so the
      // call fails. In reduced-size mode the other types may still go out.
      if (sending_ && method_ == kRtcpCompound) {
        LOG_W("Not allowed to send any RTCP packet without sender report");
        return -1;
      }
    }

    // One NTP reading serves the whole compound, so the sender report and the XR reference time
    // agree.
    const RtcpContext context{feedback_state, nack_size, nack_list, clock_->CurrentNtpTime()};
    // Must run before the loop: it adds the report and XR flags and fills the blocks that BuildSR
    // or BuildRR use up.
    PrepareReport(feedback_state);

    for (auto it = report_flags_.begin(); it != report_flags_.end();) {
      const uint32_t type = it->first;
      const bool is_volatile = it->second;
      // The iterator moves on before the builder runs, so the continue below is enough to reach
      // the next entry. Type and volatility were copied first because erase invalidates the entry.
      it = is_volatile ? report_flags_.erase(it) : std::next(it);
      auto builder = builders_.find(type);
      if (builder == builders_.end()) {
        // PLI, or a periodic-report entry beside an explicit SR or RR: nothing to build.
        LOG_E("Could not find builder for packet type: %d", static_cast<int>(type));
        continue;
      }
      std::unique_ptr<RtcpPacket> packet = (this->*(builder->second))(context);
      if (!packet) {
        LOG_E("RTCPSender::SendCompoundRTCP err");
        return -1;
      }
      container.Append(std::move(packet));
    }
    max_packet_size = max_packet_size_;
  }
  // Runs without the lock, using the copied size limit, so a slow transport does not hold up the
  // setters.
  const size_t bytes_sent = container.SendAll(max_packet_size);
  return bytes_sent > 0 ? 0 : -1;
}

void RTCPSender::PrepareReport(const RtcpFeedbackState& feedback_state) {
  bool generate_report;
  // An explicit SR or RR is enough for a report in either mode. Otherwise compound mode adds one
  // to each send, and reduced-size mode does so just when kRtcpReport was pending.
  if (IsFlagPresent(kRtcpSr) || IsFlagPresent(kRtcpRr)) {
    generate_report = true;
  } else {
    const bool had_report_request = ConsumeFlag(kRtcpReport);
    generate_report = (had_report_request && method_ == kRtcpReducedSize) || method_ == kRtcpCompound;
    if (generate_report) SetFlag(sending_ ? kRtcpSr : kRtcpRr, true);
  }
  if (!generate_report) return;

  // BuildExtendedReports tests the same two conditions. Keep them in step, or an XR packet with no
  // content could be sent.
  if ((!sending_ && xr_send_receiver_reference_time_enabled_) || feedback_state.has_last_xr_rr) {
    SetFlag(kRtcpAnyExtendedReports, true);
  }

  int64_t min_interval_ms = kDefaultReportIntervalMs;
  if (!audio_) {
    if (sending_) {
      const uint32_t send_bitrate_kbit = feedback_state.send_bitrate / 1000;
      // The interval shrinks as the bitrate grows: 720 kbit/s gives 500 ms, while 100 kbit/s gives
      // 3600 and is capped at 1000 below. Under 1 kbit/s the default stays, which avoids a
      // division by zero.
      if (send_bitrate_kbit != 0) min_interval_ms = 360000 / send_bitrate_kbit;
    }
    min_interval_ms = std::min(min_interval_ms, kVideoMaxReportIntervalMs);
  }
  // Drawn from half to one and a half times the interval, 500 to 1500 ms for 1000, so that
  // participants do not fall into step.
  next_time_to_send_rtcp_ =
      clock_->TimeInMilliseconds() +
      random_.Rand(static_cast<int32_t>(min_interval_ms / 2), static_cast<int32_t>(min_interval_ms * 3 / 2));

  if (receive_statistics_) {
    for (const auto& [ssrc, statistician] : receive_statistics_->GetActiveStatisticians()) {
      FillReportBlock(feedback_state, ssrc, statistician.get());
    }
  }
}

bool RTCPSender::FillReportBlock(const RtcpFeedbackState& feedback_state, uint32_t ssrc,
                                 StreamStatistician* statistician) {
  RtcpStatistics stats;
  if (!statistician->GetStatistics(&stats, true)) return false;
  // BuildSR and BuildRR put the collected blocks into a single packet, so collecting stops at the
  // limit of one report.
  if (report_blocks_.size() >= ReceiverReport::kMaxNumberOfReportBlocks) return false;
  ReportBlock& block = report_blocks_[ssrc];
  block.SetMediaSsrc(ssrc);
  block.SetFractionLost(stats.fraction_lost);
  // The entry already exists in the map at this point, so a refused loss count must remove it or a
  // half-filled block would be sent.
  if (!block.SetPacketsLost(stats.cumulative_lost)) {
    report_blocks_.erase(ssrc);
    return false;
  }
  block.SetExtHighestSeqNum(stats.extended_max_sequence_number);
  block.SetJitter(stats.jitter);
  block.SetLastSr(feedback_state.remote_sr);
  const uint64_t now = clock_->CurrentNtpTime();
  // Both parts zero means no arrival time is known, and the delay is left unset. Arrival at 10.25
  // s and now 10.5 s give 0x4000, in units of 1/65536 s.
  if (feedback_state.last_rr_ntp_secs != 0 || feedback_state.last_rr_ntp_frac != 0) {
    block.SetDelayLastSr(CompactNtp(now) -
                         CompactNtp(feedback_state.last_rr_ntp_secs, feedback_state.last_rr_ntp_frac));
  }
  return true;
}

std::unique_ptr<RtcpPacket> RTCPSender::BuildSR(const RtcpContext& context) {
  const uint32_t rate_khz = audio_ ? 8 : 90;
  // Carries the last frame's timestamp forward to now, with the rate as ticks per millisecond. For
  // video, offset 1000, timestamp 90000 and 20 ms elapsed give 1000 + 90000 + 1800 = 92800.
  // Unsigned overflow is fine since RTP timestamps wrap at 32 bits.
  const uint32_t rtp_timestamp =
      timestamp_offset_ + last_rtp_timestamp_ +
      rate_khz * static_cast<uint32_t>(clock_->TimeInMilliseconds() - last_frame_capture_time_ms_);
  auto report = std::make_unique<SenderReport>();
  report->SetSenderSsrc(ssrc_);
  report->SetNtp(context.now_ntp);
  report->SetRtpTimestamp(rtp_timestamp);
  report->SetPacketCount(context.feedback_state.packets_sent);
  report->SetOctetCount(static_cast<uint32_t>(context.feedback_state.media_bytes_sent));
  for (const auto& entry : report_blocks_) report->AppendBlock(entry.second);
  // Emptied so the next report starts afresh and FillReportBlock has its full room again.
  report_blocks_.clear();
  return report;
}

// Needs no frame time, so unlike BuildSR it works before any media has been captured.
std::unique_ptr<RtcpPacket> RTCPSender::BuildRR(const RtcpContext&) {
  auto report = std::make_unique<ReceiverReport>();
  report->SetSenderSsrc(ssrc_);
  for (const auto& entry : report_blocks_) report->AppendBlock(entry.second);
  report_blocks_.clear();
  return report;
}

std::unique_ptr<RtcpPacket> RTCPSender::BuildNACK(const RtcpContext& context) {
  auto nack = std::make_unique<Nack>();
  nack->SetSenderSsrc(ssrc_);
  nack->SetMediaSsrc(remote_ssrc_);
  if (context.nack_list != nullptr && context.nack_size > 0) {
    nack->SetLostSequenceNumbers(context.nack_list, static_cast<size_t>(context.nack_size));
  }
  // Returned even without sequence numbers, since a null result would make SendCompoundRTCP give
  // up the whole compound.
  return nack;
}

std::unique_ptr<RtcpPacket> RTCPSender::BuildFIR(const RtcpContext&) {
  // Raised before use because the receiving side takes a repeated number for the same request;
  // RTCPReceiver::HandleFir drops such repeats.
  ++sequence_number_fir_;
  auto fir = std::make_unique<Fir>();
  fir->SetSenderSsrc(ssrc_);
  fir->AddRequestTo(remote_ssrc_, sequence_number_fir_);
  return fir;
}

std::unique_ptr<RtcpPacket> RTCPSender::BuildREMB(const RtcpContext&) {
  auto remb = std::make_unique<Remb>();
  remb->SetSenderSsrc(ssrc_);
  // Reads the values at build time, so of several SetREMBData calls between two sends just the
  // last is reported.
  remb->SetBitrateBps(remb_bitrate_);
  remb->SetSsrcList(remb_ssrcs_);
  return remb;
}

std::unique_ptr<RtcpPacket> RTCPSender::BuildExtendedReports(const RtcpContext& context) {
  auto xr = std::make_unique<ExtendedReports>();
  xr->SetSenderSsrc(ssrc_);
  if (!sending_ && xr_send_receiver_reference_time_enabled_) xr->SetReferenceTime(context.now_ntp);
  // Answers the remote side's reference time with a DLRR entry, from which that side can work out
  // its round trip.
  if (context.feedback_state.has_last_xr_rr) {
    DlrrEntry entry;
    entry.ssrc = context.feedback_state.last_xr_rr_ssrc;
    entry.last_rr = context.feedback_state.last_xr_rr_last_rr;
    entry.delay_since_last_rr = context.feedback_state.last_xr_rr_delay_since_last_rr;
    xr->AppendDlrrEntry(entry);
  }
  return xr;
}

bool RTCPSender::SendFeedbackPacket(const TransportFeedback& packet) {
  size_t max_packet_size;
  {
    CritSectionScope lock(&critical_section_rtcp_sender_);
    if (method_ == kRtcpOff) return false;
    max_packet_size = max_packet_size_;
  }
  uint8_t buffer[PacketContainer::kBufferSize];
  FeedbackSender sender(transport_);
  // BuildInto may hand over several datagrams when the packet exceeds the limit. Success needs
  // both the build and each transport call to work.
  const bool built = packet.BuildInto(buffer, std::min(max_packet_size, sizeof(buffer)), &sender);
  return built && !sender.send_failure();
}

void RTCPSender::SetFlag(uint32_t type, bool is_volatile) {
  // Any XR bit maps to the one shared key: 0x80000 is stored as 0x2C0800. Several XR requests thus
  // lead to a single packet.
  if (type & kRtcpAnyExtendedReports) type = kRtcpAnyExtendedReports;
  report_flags_.emplace(type, is_volatile);  // an entry already pending stays as it is
}

bool RTCPSender::IsFlagPresent(uint32_t type) const { return report_flags_.count(type) != 0; }

// Returns whether the type was pending, not whether it was removed: a persistent entry stays
// unless forced is set.
bool RTCPSender::ConsumeFlag(uint32_t type, bool forced) {
  auto it = report_flags_.find(type);
  if (it == report_flags_.end()) return false;
  if (it->second || forced) report_flags_.erase(it);
  return true;
}

// True as well when nothing is pending or just persistent entries such as REMB remain.
bool RTCPSender::AllVolatileFlagsConsumed() const {
  for (const auto& entry : report_flags_) {
    if (entry.second) return false;
  }
  return true;
}

}  // namespace rtcp
