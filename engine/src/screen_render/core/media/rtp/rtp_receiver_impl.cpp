/*
 * Runs a packet through one stream's receiver: SSRC change first, then CSRC changes, then the
 * depacketising strategy, and last the bookkeeping of timestamp, sequence number and arrival time.
 * The stream state sits behind one critical section, which is released before the feedback object
 * or the strategy is called, so no callback runs with it held. A packet the strategy rejects
 * leaves the bookkeeping alone, but SSRC and CSRC changes made before that stay.
 */
#include "core/media/rtp/rtp_receiver_impl.h"

#include <algorithm>

#include "common/logger.h"
#include "core/media/base/clock.h"
#include "core/media/rtp/rtp_data.h"
#include "core/media/rtp/rtp_feedback.h"
#include "core/media/rtp/rtp_receiver_video.h"

namespace {

// Returning 0 and true reports success, so packets do not fail merely because no sink was given.
class NullRtpData : public RtpData {
 public:
  int32_t OnReceivedPayloadData(const uint8_t*, size_t, const RtpPacketHeaderInfo*) override { return 0; }
  bool OnRawPacket(const uint8_t*, size_t) override { return true; }
};

class NullRtpFeedback : public RtpFeedback {
 public:
  int32_t OnInitializeDecoder(uint8_t, const char[kRtpPayloadNameSize], int32_t, size_t, uint32_t) override {
    return 0;
  }
  void OnIncomingSSRCChanged(uint32_t) override {}
  void OnIncomingCSRCChanged(uint32_t, bool) override {}
};

// Made on first use and never freed: receivers may outlive static destruction order.
RtpData* NullData() {
  static NullRtpData* instance = new NullRtpData();
  return instance;
}
RtpFeedback* NullFeedback() {
  static NullRtpFeedback* instance = new NullRtpFeedback();
  return instance;
}

}  // namespace

std::unique_ptr<RtpReceiver> RtpReceiver::Create(Clock* clock, RtpData* incoming_payload_callback,
                                                 RtpFeedback* incoming_messages_callback,
                                                 RtpPayloadRegistry* rtp_payload_registry) {
  // The substitution lets the receiver call both without null checks. The clock has no such
  // default and is dereferenced for every packet.
  if (incoming_payload_callback == nullptr) incoming_payload_callback = NullData();
  if (incoming_messages_callback == nullptr) incoming_messages_callback = NullFeedback();
  return std::make_unique<RtpReceiverImpl>(clock, incoming_messages_callback, rtp_payload_registry,
                                           std::make_unique<RTPReceiverVideo>(incoming_payload_callback));
}

RtpReceiverImpl::RtpReceiverImpl(Clock* clock, RtpFeedback* incoming_messages_callback,
                                 RtpPayloadRegistry* rtp_payload_registry,
                                 std::unique_ptr<RTPReceiverStrategy> rtp_media_receiver)
    : clock_(clock),
      rtp_payload_registry_(rtp_payload_registry),
      rtp_media_receiver_(std::move(rtp_media_receiver)),
      cb_rtp_feedback_(incoming_messages_callback) {}

bool RtpReceiverImpl::IncomingRtpPacket(const RtpHeaderInfo& rtp_header, const uint8_t* payload,
                                        size_t payload_length, const RtpPayloadSpecifics& payload_specific,
                                        bool in_order) {
  // Has to run before the first-packet test below: a new SSRC sets the frame time back to -1, so
  // the new stream is not compared with the old one's numbers.
  CheckSsrcChanged(rtp_header);

  RtpPacketHeaderInfo packet_header;
  packet_header.header = rtp_header;
  if (rtp_media_receiver_->ReportsCsrcChanges(rtp_header.payload_type)) CheckCsrcChanged(rtp_header);

  // Padding that covers the whole payload gives 0 instead of wrapping size_t: 100 bytes with 4 of
  // padding give 96, 3 bytes with 4 give 0.
  const size_t payload_data_length =
      payload_length > rtp_header.padding_length ? payload_length - rtp_header.padding_length : 0;

  bool is_first_packet_in_frame;
  {
    CritSectionScope lock(&critical_section_rtp_receiver_);
    // Compared without the 16-bit wrap, as the sender's first-packet flag replaces it anyway.
    is_first_packet_in_frame =
        !HaveReceivedFrame() || (last_received_sequence_number_ + 1 == rtp_header.sequence_number &&
                                 last_received_timestamp_ != rtp_header.timestamp);
  }

  const int64_t now_ms = clock_->TimeInMilliseconds();
  // The full length goes in, padding included, because the video strategy subtracts the padding
  // itself.
  if (rtp_media_receiver_->ParseRtpPacket(&packet_header, payload_specific, false, payload, payload_length,
                                          now_ms, is_first_packet_in_frame) < 0) {
    LOG_E("ParseRtpPacket failed");
    return false;
  }

  CritSectionScope lock(&critical_section_rtp_receiver_);
  last_receive_time_ = now_ms;
  last_received_payload_length_ = payload_data_length;
  // A late packet updates the receive time but must not move the timestamp and sequence number
  // back.
  if (in_order) {
    // Packets of one frame share a timestamp, so the frame time stays that of the frame's first
    // in-order packet.
    if (last_received_timestamp_ != rtp_header.timestamp) {
      last_received_timestamp_ = rtp_header.timestamp;
      last_received_frame_time_ms_ = now_ms;
    }
    last_received_sequence_number_ = rtp_header.sequence_number;
  }
  return true;
}

// Resets the stream state on the first packet and on an SSRC change. The frame time of -1 makes
// LastTimestamp and LastFrameTimeMs return false until the new stream has delivered.
void RtpReceiverImpl::CheckSsrcChanged(const RtpHeaderInfo& rtp_header) {
  bool new_ssrc = false;
  {
    CritSectionScope lock(&critical_section_rtp_receiver_);
    if (!have_ssrc_ || ssrc_ != rtp_header.ssrc) {
      new_ssrc = true;
      last_received_timestamp_ = 0;
      last_received_sequence_number_ = 0;
      last_received_frame_time_ms_ = -1;
      ssrc_ = rtp_header.ssrc;
      have_ssrc_ = true;
    }
  }
  if (new_ssrc) cb_rtp_feedback_->OnIncomingSSRCChanged(rtp_header.ssrc);
}

// Compares a snapshot of the old list with the new one: entries only in the new list are reported
// with true, entries only in the old with false. Going from {7, 8} to {8, 9} reports 9 as added,
// then 7 as removed.
void RtpReceiverImpl::CheckCsrcChanged(const RtpHeaderInfo& rtp_header) {
  uint8_t old_num_csrcs;
  uint32_t old_remote_csrc[kRtpCsrcSize];
  // The clamp keeps the copies and searches within kRtpCsrcSize entries, whatever count the header
  // carries.
  const uint8_t num_csrcs = std::min<uint8_t>(rtp_header.csrc_count, kRtpCsrcSize);
  {
    CritSectionScope lock(&critical_section_rtp_receiver_);
    old_num_csrcs = num_csrcs_;
    std::copy(current_remote_csrc_, current_remote_csrc_ + kRtpCsrcSize, old_remote_csrc);
    if (num_csrcs > 0) std::copy(rtp_header.csrcs, rtp_header.csrcs + num_csrcs, current_remote_csrc_);
    num_csrcs_ = num_csrcs;
  }
  if (old_num_csrcs == 0 && num_csrcs == 0) return;

  bool have_called_callback = false;
  for (uint8_t i = 0; i < num_csrcs; ++i) {
    const uint32_t csrc = rtp_header.csrcs[i];
    if (csrc == 0) continue;
    if (std::find(old_remote_csrc, old_remote_csrc + old_num_csrcs, csrc) ==
        old_remote_csrc + old_num_csrcs) {
      have_called_callback = true;
      cb_rtp_feedback_->OnIncomingCSRCChanged(csrc, true);
    }
  }
  for (uint8_t i = 0; i < old_num_csrcs; ++i) {
    const uint32_t csrc = old_remote_csrc[i];
    if (csrc == 0) continue;
    if (std::find(rtp_header.csrcs, rtp_header.csrcs + num_csrcs, csrc) == rtp_header.csrcs + num_csrcs) {
      have_called_callback = true;
      cb_rtp_feedback_->OnIncomingCSRCChanged(csrc, false);
    }
  }
  // The lists can differ in length without a callback so far, when the extra entry is zero or a
  // repeat. CSRC 0 then reports the bare count change: {7} to {7, 7} gives one call with (0,
  // true).
  if (!have_called_callback) {
    if (num_csrcs > old_num_csrcs) {
      cb_rtp_feedback_->OnIncomingCSRCChanged(0, true);
    } else if (num_csrcs < old_num_csrcs) {
      cb_rtp_feedback_->OnIncomingCSRCChanged(0, false);
    }
  }
}

bool RtpReceiverImpl::LastTimestamp(uint32_t* timestamp) const {
  CritSectionScope lock(&critical_section_rtp_receiver_);
  if (!HaveReceivedFrame()) return false;
  *timestamp = last_received_timestamp_;
  return true;
}

bool RtpReceiverImpl::LastFrameTimeMs(int64_t* receive_time_ms) const {
  CritSectionScope lock(&critical_section_rtp_receiver_);
  if (!HaveReceivedFrame()) return false;
  *receive_time_ms = last_received_frame_time_ms_;
  return true;
}

// Returns 0 before the first packet as well as for a stream whose SSRC is 0.
uint32_t RtpReceiverImpl::CurrentSsrc() const {
  CritSectionScope lock(&critical_section_rtp_receiver_);
  return ssrc_;
}

// Only the valid entries are written; the rest of the caller's array keeps its contents.
int32_t RtpReceiverImpl::CurrentCsrcs(uint32_t csrcs[kRtpCsrcSize]) const {
  CritSectionScope lock(&critical_section_rtp_receiver_);
  std::copy(current_remote_csrc_, current_remote_csrc_ + num_csrcs_, csrcs);
  return num_csrcs_;
}
