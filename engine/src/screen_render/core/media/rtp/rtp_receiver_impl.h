/*
 * Holds one stream's receive state between packets. The strategy is owned, while the clock,
 * registry and feedback are plain pointers that must outlive the receiver. The fields below the
 * critical section change with incoming packets and are read and written under it.
 */
#pragma once
#include <memory>

#include "core/media/base/crit_section.h"
#include "core/media/rtp/rtp_receiver.h"
#include "core/media/rtp/rtp_receiver_strategy.h"

class RtpReceiverImpl : public RtpReceiver {
 public:
  RtpReceiverImpl(Clock* clock, RtpFeedback* incoming_messages_callback,
                  RtpPayloadRegistry* rtp_payload_registry,
                  std::unique_ptr<RTPReceiverStrategy> rtp_media_receiver);

  bool IncomingRtpPacket(const RtpHeaderInfo& rtp_header, const uint8_t* payload, size_t payload_length,
                         const RtpPayloadSpecifics& payload_specific, bool in_order) override;
  bool LastTimestamp(uint32_t* timestamp) const override;
  bool LastFrameTimeMs(int64_t* receive_time_ms) const override;
  uint32_t CurrentSsrc() const override;
  int32_t CurrentCsrcs(uint32_t csrcs[kRtpCsrcSize]) const override;

 private:
  void CheckSsrcChanged(const RtpHeaderInfo& rtp_header);
  void CheckCsrcChanged(const RtpHeaderInfo& rtp_header);
  // Reads guarded state without locking, so callers take the critical section first.
  bool HaveReceivedFrame() const { return last_received_frame_time_ms_ >= 0; }

  Clock* const clock_;
  RtpPayloadRegistry* const rtp_payload_registry_;
  const std::unique_ptr<RTPReceiverStrategy> rtp_media_receiver_;
  RtpFeedback* const cb_rtp_feedback_;

  // Mutable because the const getters lock it too.
  mutable CritSection critical_section_rtp_receiver_;
  int64_t last_receive_time_ = 0;
  size_t last_received_payload_length_ = 0;
  // A stream may use SSRC 0, so whether one was seen is kept apart from its value.
  bool have_ssrc_ = false;
  uint32_t ssrc_ = 0;
  // Count of valid entries at the front of current_remote_csrc_; later slots may hold leftovers of
  // a longer list.
  uint8_t num_csrcs_ = 0;
  uint32_t current_remote_csrc_[kRtpCsrcSize] = {};
  uint32_t last_received_timestamp_ = 0;
  // -1 until an in-order packet sets it, and again after an SSRC change.
  int64_t last_received_frame_time_ms_ = -1;
  uint16_t last_received_sequence_number_ = 0;
};
