#pragma once
// The entry of every video RTP and RTCP packet of one payload type of a UDP media session:
// parses, counts, depacketises and hands payloads to the video jitter buffer; RTCP goes to
// the RTP/RTCP module and its sender reports to the remote NTP estimator.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/media/base/crit_section.h"
#include "core/media/rtp/rtp_data.h"
#include "core/media/rtp/rtp_header_info.h"
#include "core/media/rtp/rtp_payload_registry.h"

class Clock;
class ReceiveStatistics;
class RemoteBitrateEstimator;
class RemoteNtpClockEstimator;
class RtpFeedback;
class RtpHdrParser;
class RtpReceiver;
class VideoReceiver;

namespace rtcp {
class RtpRtcp;
}

class ViEReceiver : public RtpData {
 public:
  // The transport-wide sequence number extension id the sessions register.
  static constexpr int kTransportSequenceNumberId = 5;
  static constexpr int kNackReorderingThreshold = 900;

  ViEReceiver(VideoReceiver* video_receiver, RtpFeedback* rtp_feedback);
  // A clock of the caller's (tests); the one-argument form uses the real-time clock.
  ViEReceiver(VideoReceiver* video_receiver, RtpFeedback* rtp_feedback, Clock* clock);
  ~ViEReceiver() override;

  // Set by the session right after construction when RTCP is on; both are borrowed.
  void SetRtpRtcpModule(rtcp::RtpRtcp* module);
  void SetRemoteBitrateEstimator(RemoteBitrateEstimator* estimator);

  void SetNackStatus(bool enabled, int max_nack_reordering_threshold);
  bool SetReceiveTransportSequenceNumberStatus(bool enable, int id);
  bool SetReceiveTimestampOffsetStatus(bool enable, int id);
  bool SetReceiveAbsoluteSendTimeStatus(bool enable, int id);

  void StartReceive();
  void StopReceive();

  // 0 accepted, -1 dropped or failed. packet_time_us -1: arrival is now.
  int ReceivedRTPPacket(const void* rtp_packet, size_t rtp_packet_length, int64_t packet_time_us);
  int ReceivedRTCPPacket(const void* rtcp_packet, size_t rtcp_packet_length);

  ReceiveStatistics* GetReceiveStatistics() const { return rtp_receive_statistics_.get(); }
  uint32_t GetRemoteSsrc() const;
  int GetCsrcs(uint32_t* csrcs) const;
  RtpReceiver* GetRtpReceiver() const { return rtp_receiver_.get(); }

  int32_t OnReceivedPayloadData(const uint8_t* payload_data, size_t payload_size,
                                const RtpPacketHeaderInfo* rtp_header) override;
  bool OnRawPacket(const uint8_t*, size_t) override { return true; }

 private:
  int InsertRTPPacket(const uint8_t* rtp_packet, size_t rtp_packet_length, int64_t packet_time_us);
  bool ReceivePacket(const uint8_t* packet, size_t packet_length, const RtpHeaderInfo& header, bool in_order);
  int InsertRTCPPacket(const uint8_t* rtcp_packet, size_t rtcp_packet_length);
  bool IsPacketInOrder(const RtpHeaderInfo& header) const;
  bool IsPacketRetransmitted(const RtpHeaderInfo& header, bool in_order) const;
  bool Receiving() const;

  mutable CritSection receive_cs_;
  Clock* const clock_;
  std::unique_ptr<RtpHdrParser> rtp_header_parser_;
  std::unique_ptr<RtpPayloadRegistry> rtp_payload_registry_;
  std::unique_ptr<RtpReceiver> rtp_receiver_;
  std::unique_ptr<ReceiveStatistics> rtp_receive_statistics_;
  rtcp::RtpRtcp* rtp_rtcp_ = nullptr;
  VideoReceiver* const video_receiver_;
  RemoteBitrateEstimator* remote_bitrate_estimator_ = nullptr;
  std::unique_ptr<RemoteNtpClockEstimator> ntp_estimator_;
  bool receiving_ = false;
};
