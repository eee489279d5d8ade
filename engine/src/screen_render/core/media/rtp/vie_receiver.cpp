/*
 * Runs each incoming RTP packet through header parsing, the optional bitrate estimator, the order
 * check and the RTP receiver, then counts it. The RTP receiver is created with this object as its
 * data sink, so depacketised payloads come back through OnReceivedPayloadData, which stamps them
 * with an estimated NTP time and passes them to the video receiver. RTCP goes to the borrowed
 * module, whose round-trip time and sender NTP then feed that same estimator. Packets of both
 * kinds are refused with -1 until StartReceive has been called.
 */
#include "core/media/rtp/vie_receiver.h"

#include "common/logger.h"
#include "core/media/base/clock.h"
#include "core/media/jitter_buffer/video_receiver.h"
#include "core/media/remote_bitrate_estimator/remote_bitrate_estimator.h"
#include "core/media/rtcp/rtp_rtcp_impl.h"
#include "core/media/rtp/receive_statistics.h"
#include "core/media/rtp/remote_ntp_clock_estimator.h"
#include "core/media/rtp/rtp_hdr_parser.h"
#include "core/media/rtp/rtp_receiver.h"

namespace {
// RTP timestamp ticks per second, so 90 ticks make one millisecond.
constexpr int32_t kVideoPayloadTypeFrequency = 90000;
// ReceivePacket treats this payload type as H.265 whatever the registry says about it.
constexpr uint8_t kH265PayloadType = 123;
constexpr int kDefaultReorderingThreshold = 50;
}  // namespace

ViEReceiver::ViEReceiver(VideoReceiver* video_receiver, RtpFeedback* rtp_feedback)
    : ViEReceiver(video_receiver, rtp_feedback, Clock::GetRealTimeClock()) {}

// Members are initialised in the order the class declares them. The payload registry must stay
// declared before the RTP receiver, which is given its raw pointer here.
ViEReceiver::ViEReceiver(VideoReceiver* video_receiver, RtpFeedback* rtp_feedback, Clock* clock)
    : clock_(clock),
      rtp_header_parser_(RtpHdrParser::Create()),
      rtp_payload_registry_(std::make_unique<RtpPayloadRegistry>()),
      rtp_receiver_(RtpReceiver::Create(clock, this, rtp_feedback, rtp_payload_registry_.get())),
      rtp_receive_statistics_(ReceiveStatistics::Create(clock)),
      video_receiver_(video_receiver),
      ntp_estimator_(std::make_unique<RemoteNtpClockEstimator>(clock)) {}

ViEReceiver::~ViEReceiver() {
  // Released in the reverse order of their use.
  ntp_estimator_.reset();
  rtp_receive_statistics_.reset();
  // Has to go before the registry, whose raw pointer it was given at construction.
  rtp_receiver_.reset();
  rtp_payload_registry_.reset();
  rtp_header_parser_.reset();
}

void ViEReceiver::SetRtpRtcpModule(rtcp::RtpRtcp* module) { rtp_rtcp_ = module; }

void ViEReceiver::SetRemoteBitrateEstimator(RemoteBitrateEstimator* estimator) {
  remote_bitrate_estimator_ = estimator;
}

// With NACK off the caller's threshold is ignored and 50 is used, so a larger tolerance for late
// packets applies only while retransmissions are being asked for.
void ViEReceiver::SetNackStatus(bool enabled, int max_nack_reordering_threshold) {
  rtp_receive_statistics_->SetMaxReorderingThreshold(enabled ? max_nack_reordering_threshold
                                                             : kDefaultReorderingThreshold);
}

namespace {
// Disabling ignores the id. Enabling needs one that fits in a byte; without the range check the
// cast would turn 256 into 0 and register the wrong extension.
bool SetExtension(RtpHdrParser* parser, RtpExtensionType type, bool enable, int id) {
  if (!enable) return parser->DeregisterRtpHeaderExtension(type);
  if (id < 0 || id > 255) return false;
  return parser->RegisterRtpHeaderExtension(type, static_cast<uint8_t>(id));
}
}  // namespace

bool ViEReceiver::SetReceiveTransportSequenceNumberStatus(bool enable, int id) {
  return SetExtension(rtp_header_parser_.get(), kRtpExtensionTransportSequenceNumber, enable, id);
}

bool ViEReceiver::SetReceiveTimestampOffsetStatus(bool enable, int id) {
  return SetExtension(rtp_header_parser_.get(), kRtpExtensionTransmissionTimeOffset, enable, id);
}

bool ViEReceiver::SetReceiveAbsoluteSendTimeStatus(bool enable, int id) {
  return SetExtension(rtp_header_parser_.get(), kRtpExtensionAbsoluteSendTime, enable, id);
}

void ViEReceiver::StartReceive() {
  CritSectionScope lock(&receive_cs_);
  receiving_ = true;
}

void ViEReceiver::StopReceive() {
  CritSectionScope lock(&receive_cs_);
  receiving_ = false;
}

bool ViEReceiver::Receiving() const {
  CritSectionScope lock(&receive_cs_);
  return receiving_;
}

uint32_t ViEReceiver::GetRemoteSsrc() const { return rtp_receiver_->CurrentSsrc(); }

int ViEReceiver::GetCsrcs(uint32_t* csrcs) const { return rtp_receiver_->CurrentCsrcs(csrcs); }

int ViEReceiver::ReceivedRTPPacket(const void* rtp_packet, size_t rtp_packet_length, int64_t packet_time_us) {
  return InsertRTPPacket(static_cast<const uint8_t*>(rtp_packet), rtp_packet_length, packet_time_us);
}

int ViEReceiver::ReceivedRTCPPacket(const void* rtcp_packet, size_t rtcp_packet_length) {
  return InsertRTCPPacket(static_cast<const uint8_t*>(rtcp_packet), rtcp_packet_length);
}

int ViEReceiver::InsertRTPPacket(const uint8_t* rtp_packet, size_t rtp_packet_length,
                                 int64_t packet_time_us) {
  // The lock covers only the reading of the flag, so a packet already past this point is still
  // processed after StopReceive returns.
  if (!Receiving()) return -1;

  RtpHeaderInfo header;
  if (!rtp_header_parser_->Parse(rtp_packet, rtp_packet_length, &header)) {
    LOG_E("ViEReceiver::InsertRTPPacket, rtp_header_parser_->Parse() failed-----");
    return -1;
  }
  const size_t payload_length = rtp_packet_length - header.header_length;
  const int64_t now_ms = clock_->TimeInMilliseconds();
  // Rounds microseconds to the nearest millisecond: 1499 gives 1 and 1500 gives 2. The value -1
  // selects the clock instead.
  const int64_t arrival_time_ms = packet_time_us == -1 ? now_ms : (packet_time_us + 500) / 1000;
  if (remote_bitrate_estimator_ != nullptr) {
    remote_bitrate_estimator_->IncomingPacket(arrival_time_ms, payload_length, &header);
  }
  header.payload_type_frequency = kVideoPayloadTypeFrequency;
  // Asked before the statistics take in this packet, so the answer compares it with the packets
  // that came earlier. The same result is used for depacketising and for the retransmission check
  // below.
  const bool in_order = IsPacketInOrder(header);
  rtp_payload_registry_->SetIncomingPayloadType(header);
  const int ret = ReceivePacket(rtp_packet, rtp_packet_length, header, in_order) ? 0 : -1;
  // Counted whether or not the payload could be used.
  rtp_receive_statistics_->IncomingPacket(&header, rtp_packet_length,
                                          IsPacketRetransmitted(header, in_order));
  // Reports the depacketising result only; a packet that failed there has still been counted.
  return ret;
}

bool ViEReceiver::ReceivePacket(const uint8_t* packet, size_t packet_length, const RtpHeaderInfo& header,
                                bool in_order) {
  const uint8_t* payload = packet + header.header_length;
  const size_t payload_length = packet_length - header.header_length;
  RtpPayloadSpecifics specifics;
  // A payload type the registry does not know is handled as H.264 instead of being dropped.
  if (!rtp_payload_registry_->GetPayloadSpecifics(header.payload_type, &specifics)) {
    specifics.video_codec = kRtpVideoH264;
  }
  // Comes after the lookup so that it overrides both a registered codec and the H.264 fallback.
  if (header.payload_type == kH265PayloadType) specifics.video_codec = kRtpVideoH265;
  return rtp_receiver_->IncomingRtpPacket(header, payload, payload_length, specifics, in_order);
}

bool ViEReceiver::IsPacketInOrder(const RtpHeaderInfo& header) const {
  StreamStatistician* statistician = rtp_receive_statistics_->GetStatistician(header.ssrc);
  // An SSRC without statistics yet, such as that of a stream's first packet, is reported as not in
  // order. IsPacketRetransmitted answers false for the same case, so such a packet is not taken
  // for a retransmission.
  if (statistician == nullptr) return false;
  return statistician->IsPacketInOrder(header.sequence_number);
}

// Only a late packet of a known SSRC can be a retransmission. The decision is left to the
// statistician, which gets the minimum round-trip time to judge how late the packet is.
bool ViEReceiver::IsPacketRetransmitted(const RtpHeaderInfo& header, bool in_order) const {
  StreamStatistician* statistician = rtp_receive_statistics_->GetStatistician(header.ssrc);
  if (statistician == nullptr || in_order) return false;
  int64_t min_rtt = 0;
  if (rtp_rtcp_ != nullptr &&
      rtp_rtcp_->RTT(rtp_receiver_->CurrentSsrc(), nullptr, nullptr, &min_rtt, nullptr) != 0) {
    // A failed query counts as 0, the same value as when no RTCP module is set.
    min_rtt = 0;
  }
  return statistician->IsRetransmitOfOldPacket(&header, min_rtt);
}

int32_t ViEReceiver::OnReceivedPayloadData(const uint8_t* payload_data, size_t payload_size,
                                           const RtpPacketHeaderInfo* rtp_header) {
  // The header arrives as const, so the NTP time is written into a copy.
  RtpPacketHeaderInfo header_with_ntp = *rtp_header;
  header_with_ntp.ntp_time_ms = ntp_estimator_->Estimate(rtp_header->header.timestamp);
  // A missing video receiver is treated like a refused payload: logged and answered with -1.
  if (video_receiver_ == nullptr ||
      video_receiver_->IncomingPacket(payload_data, payload_size, header_with_ntp) != 0) {
    LOG_E("ViEReceiver::OnReceivedPayloadData failed");
    return -1;
  }
  return 0;
}

int ViEReceiver::InsertRTCPPacket(const uint8_t* rtcp_packet, size_t rtcp_packet_length) {
  if (!Receiving()) return -1;
  // Only sessions with RTCP on deliver RTCP; without a module there is nothing to feed.
  if (rtp_rtcp_ == nullptr) return -1;
  const int ret = rtp_rtcp_->IncomingRtcpPacket(rtcp_packet, rtcp_packet_length);
  // The module's own error code is passed on, so a failure here need not be -1.
  if (ret != 0) return ret;

  int64_t rtt = 0;
  rtp_rtcp_->RTT(rtp_receiver_->CurrentSsrc(), &rtt, nullptr, nullptr, nullptr);
  // The result of the RTT query is not looked at; a value still at 0 means no round trip is known.
  // The RTCP packet itself was accepted, so the answer is 0 and only the clock update is skipped.
  if (rtt == 0) return 0;
  uint32_t ntp_secs = 0;
  uint32_t ntp_frac = 0;
  uint32_t rtp_timestamp = 0;
  if (rtp_rtcp_->RemoteNTP(&ntp_secs, &ntp_frac, nullptr, nullptr, &rtp_timestamp) != 0) return 0;
  // Pairs the sender's NTP time with the RTP timestamp of the same report, which lets
  // OnReceivedPayloadData turn later RTP timestamps into NTP time.
  ntp_estimator_->UpdateRtcpTimestamp(rtt, ntp_secs, ntp_frac, rtp_timestamp);
  return 0;
}
