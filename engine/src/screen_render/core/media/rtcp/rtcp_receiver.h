#pragma once
// Parses incoming compound RTCP and keeps what the module needs later: the last sender
// report of the remote SSRC, the remote side's last reference time, and the XR round trip.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "core/media/base/crit_section.h"
#include "core/media/rtcp/dlrr.h"
#include "core/media/rtcp/rtcp_observers.h"

class Clock;

namespace rtcp {

class CommonHeader;
class ReportBlock;

struct ReceivedReportBlock {
  uint32_t remote_ssrc = 0;
  uint32_t source_ssrc = 0;
  uint8_t fraction_lost = 0;
  uint32_t cumulative_lost = 0;
  uint32_t extended_highest_sequence_number = 0;
  uint32_t jitter = 0;
  uint32_t delay_since_last_sr = 0;
  uint32_t last_sr = 0;
  int64_t last_rtt_ms = 0;
  int64_t min_rtt_ms = 0;
  int64_t max_rtt_ms = 0;
  int64_t sum_rtt_ms = 0;
  uint64_t num_rtts = 0;
};

struct RtcpPacketSummary {
  uint32_t packet_type_flags = 0;  // RtcpPacketTypeFlag bits
  uint32_t remote_ssrc = 0;
  std::vector<uint16_t> nack_sequence_numbers;
  std::vector<ReceivedReportBlock> report_blocks;
  int64_t rtt_ms = 0;
  uint64_t receiver_estimated_max_bitrate_bps = 0;
};

class RTCPReceiver {
 public:
  RTCPReceiver(Clock* clock, bool receiver_only, RtcpBandwidthObserver* bandwidth_observer,
               RtcpIntraFrameObserver* intra_frame_observer, RtcpReportObserver* report_observer);
  virtual ~RTCPReceiver();

  // False for an empty datagram or one whose first header does not parse.
  bool IncomingPacket(const uint8_t* packet, size_t length);

  void ResetRemoteSsrc(uint32_t ssrc);
  uint32_t CurrentRemoteSsrc() const;
  void SetSsrcs(uint32_t main_ssrc, const std::set<uint32_t>& registered_ssrcs);
  void EnableXrRtt(bool enable);

  bool GetLastSenderReport(uint32_t* ntp_secs, uint32_t* ntp_frac, uint32_t* rtcp_arrival_secs,
                           uint32_t* rtcp_arrival_frac, uint32_t* rtcp_timestamp) const;
  bool GetXrReceiveTimeInfo(DlrrEntry* info) const;
  // -1 when no round trip is known for that remote SSRC.
  int32_t GetRoundTripTimes(uint32_t remote_ssrc, int64_t* last_rtt_ms, int64_t* avg_rtt_ms,
                            int64_t* min_rtt_ms, int64_t* max_rtt_ms) const;
  // Hands out the XR round-trip time once.
  bool GetAndResetXrRrRtt(int64_t* rtt_ms);

  // Senders whose last FIR is remembered for the repeat filter.
  static constexpr size_t kMaxFirSenders = 8;
  size_t FirSenderCount() const;

 private:
  struct LastFir {
    int64_t request_ms;
    uint8_t sequence_number;
    int64_t seen_ms;  // the last FIR of that sender, repeats included
  };

  bool ParseCompoundPacket(const uint8_t* packet, size_t length, RtcpPacketSummary* summary);
  void TriggerCallbacksFromRtcpPacket(const RtcpPacketSummary& summary);

  void HandleSenderReport(const CommonHeader& header, RtcpPacketSummary* summary);
  void HandleReceiverReport(const CommonHeader& header, RtcpPacketSummary* summary);
  void HandleReportBlock(const ReportBlock& block, RtcpPacketSummary* summary, uint32_t remote_ssrc);
  void HandleNack(const CommonHeader& header, RtcpPacketSummary* summary);
  void HandleRemb(const CommonHeader& header, RtcpPacketSummary* summary);
  void HandleFir(const CommonHeader& header, RtcpPacketSummary* summary);
  void HandleXr(const CommonHeader& header, RtcpPacketSummary* summary);
  void HandleXrReceiveReferenceTime(uint32_t sender_ssrc, uint64_t ntp);
  void HandleXrDlrrReportBlock(const DlrrEntry& entry);

  Clock* const clock_;
  const bool receiver_only_;
  RtcpBandwidthObserver* const bandwidth_observer_;
  RtcpIntraFrameObserver* const intra_frame_observer_;
  RtcpReportObserver* const report_observer_;

  mutable CritSection rtcp_receiver_lock_;
  uint32_t main_ssrc_ = 0;
  uint32_t remote_ssrc_ = 0;
  std::set<uint32_t> registered_ssrcs_;

  // Last sender report of the remote SSRC; arrival 0 = none.
  uint32_t remote_sender_ntp_secs_ = 0;
  uint32_t remote_sender_ntp_frac_ = 0;
  uint32_t remote_sender_rtp_time_ = 0;
  uint32_t remote_sender_packet_count_ = 0;
  uint32_t remote_sender_octet_count_ = 0;
  uint64_t last_received_sr_ntp_ = 0;

  // Last RRTR of the remote side; arrival 0 = none.
  uint32_t remote_time_info_ssrc_ = 0;
  uint32_t remote_time_info_last_rr_ = 0;
  uint64_t last_received_xr_ntp_ = 0;

  bool xr_rrtr_status_ = false;
  int64_t xr_rr_rtt_ms_ = 0;

  std::map<uint32_t, std::map<uint32_t, ReceivedReportBlock>> received_report_blocks_;
  std::map<uint32_t, LastFir> last_fir_;
};

}  // namespace rtcp
