/*
 * Holds the state and entry points for sending RTCP. The setters record what the stream is and
 * which reports it may carry, and the two send calls take a feedback snapshot together with the
 * wanted packet types. Types are kept as flags in report_flags_, and builders_ maps a type to the
 * Build method that produces its packet from a shared RtcpContext. SendFeedbackPacket takes a
 * packet the caller has already built.
 */
#pragma once
// Builds and sends the RTCP of one video stream: the periodic report schedule, NACK,
// FIR and transport-wide feedback, each request as one compound datagram.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/media/base/crit_section.h"
#include "core/media/base/random_generator.h"
#include "core/media/rtcp/report_block.h"
#include "core/media/rtcp/rtcp_packet_type.h"
#include "core/media/rtp/rtcp_feedback_state.h"

class Clock;
class ReceiveStatistics;
class SendRtcp;
class StreamStatistician;

namespace rtcp {

// Declared without a definition here, so a source file that destroys a builder's result needs the
// full type.
class RtcpPacket;
class TransportFeedback;

class RTCPSender {
 public:
  static constexpr size_t kDefaultMaxPacketSize = 1472;

  RTCPSender(bool audio, Clock* clock, ReceiveStatistics* receive_statistics, SendRtcp* outgoing_transport);
  virtual ~RTCPSender();

  void SetRTCPStatus(RtcpMode mode);
  RtcpMode Status() const;
  void SetMediaSsrc(uint32_t ssrc);
  void EnableReferenceTimeReports(bool enable);
  bool ReferenceTimeReportsEnabled() const;
  void SetSSRC(uint32_t ssrc);
  uint32_t SSRC() const;
  void SetMaxRtpPacketSize(size_t max_packet_size);
  size_t MaxPacketSize() const;
  void SetSendingStatus(bool sending);
  bool Sending() const;
  void SetREMBStatus(bool enable);
  bool REMB() const;
  void SetREMBData(uint32_t bitrate, const std::vector<uint32_t>& ssrcs);

  // Asking does not move the schedule, so a worker can poll this as often as it likes.
  bool TimeToSendRTCPReport(bool send_keyframe_before_rtp = false) const;
  // 0 sent, -1 not sent.
  int32_t SendRTCP(const RtcpFeedbackState& feedback_state, RtcpPacketTypeFlag packet_type,
                   int32_t nack_size = 0, const uint16_t* nack_list = nullptr);
  // Being a set, packet_types names a type at most once. nack_list has to hold at least nack_size
  // entries.
  int32_t SendCompoundRTCP(const RtcpFeedbackState& feedback_state,
                           const std::set<RtcpPacketTypeFlag>& packet_types, int32_t nack_size = 0,
                           const uint16_t* nack_list = nullptr);
  bool SendFeedbackPacket(const TransportFeedback& packet);

  // When the next periodic report is due (ms on the clock).
  int64_t NextReportTimeForTesting() const;

 private:
  // Borrows the caller's feedback state and NACK list, so it must not outlive the send call that
  // made it. Packets built from one context share a single now_ntp.
  struct RtcpContext {
    const RtcpFeedbackState& feedback_state;
    int32_t nack_size;
    const uint16_t* nack_list;
    uint64_t now_ntp;
  };
  using Builder = std::unique_ptr<RtcpPacket> (RTCPSender::*)(const RtcpContext&);

  void PrepareReport(const RtcpFeedbackState& feedback_state);
  bool FillReportBlock(const RtcpFeedbackState& feedback_state, uint32_t ssrc,
                       StreamStatistician* statistician);

  std::unique_ptr<RtcpPacket> BuildSR(const RtcpContext& context);
  std::unique_ptr<RtcpPacket> BuildRR(const RtcpContext& context);
  std::unique_ptr<RtcpPacket> BuildNACK(const RtcpContext& context);
  std::unique_ptr<RtcpPacket> BuildFIR(const RtcpContext& context);
  std::unique_ptr<RtcpPacket> BuildREMB(const RtcpContext& context);
  std::unique_ptr<RtcpPacket> BuildExtendedReports(const RtcpContext& context);

  void SetFlag(uint32_t type, bool is_volatile);
  bool IsFlagPresent(uint32_t type) const;
  bool ConsumeFlag(uint32_t type, bool forced = false);
  bool AllVolatileFlagsConsumed() const;

  const bool audio_;
  Clock* const clock_;
  RandomGenerator random_;
  RtcpMode method_ = kRtcpOff;

  // Mutable so that const getters can take it too.
  mutable CritSection critical_section_rtcp_sender_;
  bool sending_ = false;
  bool remb_enabled_ = false;
  int64_t next_time_to_send_rtcp_ = 0;
  uint32_t timestamp_offset_ = 0;
  uint32_t last_rtp_timestamp_ = 0;
  int64_t last_frame_capture_time_ms_ = -1;
  uint32_t ssrc_ = 0;
  uint32_t remote_ssrc_ = 0;
  ReceiveStatistics* const receive_statistics_;
  std::map<uint32_t, ReportBlock> report_blocks_;
  // Eight bits wide, so it wraps from 255 to 0.
  uint8_t sequence_number_fir_ = 0;
  uint32_t remb_bitrate_ = 0;
  std::vector<uint32_t> remb_ssrcs_;
  size_t max_packet_size_ = kDefaultMaxPacketSize;
  bool xr_send_receiver_reference_time_enabled_ = false;
  // Type -> volatile: volatile entries go with the send that consumes them.
  std::map<uint32_t, bool> report_flags_;
  // A new packet type needs a Build method with the Builder signature and an entry here.
  std::map<uint32_t, Builder> builders_;
  SendRtcp* const transport_;
};

}  // namespace rtcp
