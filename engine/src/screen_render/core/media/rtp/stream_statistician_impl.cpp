/*
 * Keeps the receive statistics of one stream: byte and packet counters, sequence progress, jitter
 * and the loss between reports. An incoming packet is counted under the lock, but only an in-order
 * one moves the sequence, jitter and last-receive state, which the order test reads for the next
 * packet. A report measures loss against values saved by the previous report and then replaces
 * them, so the resetting calls set the intervals. Callbacks get copies, after the lock is
 * released.
 */
#include "core/media/rtp/stream_statistician_impl.h"

#include <cmath>
#include <cstdlib>

#include "core/media/base/clock.h"
#include "core/media/rtp/sequence_number.h"

namespace {
constexpr int64_t kStatisticsProcessIntervalMs = 1000;
constexpr float kBitrateScale = 8000.0f;  // bytes per ms to bits per second
// Larger jitter samples are taken for a stream jump and ignored.
constexpr int32_t kMaxJitterSample = 450000;

// The RTP time of an NTP time at `frequency` ticks per second.
uint32_t NtpToRtp(uint64_t ntp, uint32_t frequency) {
  const uint32_t seconds = static_cast<uint32_t>(ntp >> 32);
  const uint32_t fraction = static_cast<uint32_t>(ntp);
  // The fraction counts units of 2^-32 s, so 2147483648 at 90000 ticks gives 45000. The product
  // needs 64 bits before the shift.
  const uint32_t fraction_rtp = static_cast<uint32_t>((static_cast<uint64_t>(fraction) * frequency) >> 32);
  // May wrap modulo 2^32, which does no harm as UpdateJitter uses only differences.
  return seconds * frequency + fraction_rtp;
}
}  // namespace

StreamStatisticianImpl::StreamStatisticianImpl(Clock* clock, RtcpStatisticsCallback* rtcp_callback,
                                               StreamDataCountersCallback* rtp_callback)
    : clock_(clock),
      incoming_bitrate_(kStatisticsProcessIntervalMs, kBitrateScale),
      rtcp_callback_(rtcp_callback),
      rtp_callback_(rtp_callback) {}

void StreamStatisticianImpl::IncomingPacket(const RtpHeaderInfo& header, size_t packet_length,
                                            bool retransmitted) {
  UpdateCounters(header, packet_length, retransmitted);
  NotifyRtpCallback();
}

void StreamStatisticianImpl::UpdateCounters(const RtpHeaderInfo& header, size_t packet_length,
                                            bool retransmitted) {
  CritSectionScope lock(&stream_lock_);
  // Has to be decided before the updates below, which overwrite the highest sequence number and
  // receive time it depends on.
  const bool in_order = InOrderPacketInternal(header.sequence_number);
  ssrc_ = header.ssrc;
  const int64_t now_ms = clock_->TimeInMilliseconds();
  incoming_bitrate_.Update(static_cast<int64_t>(packet_length), now_ms);

  const size_t overhead = header.header_length + header.padding_length;
  const size_t payload = packet_length > overhead ? packet_length - overhead : 0;
  receive_counters_.transmitted.Add(header.header_length, payload, header.padding_length);
  // A late packet not flagged as retransmitted stays in the transmitted count alone, so the
  // reports treat it like an in-order one.
  if (!in_order && retransmitted) {
    receive_counters_.retransmitted.Add(header.header_length, payload, header.padding_length);
  }
  if (receive_counters_.transmitted.packets == 1) {
    received_seq_first_ = header.sequence_number;
    receive_counters_.first_packet_time_ms = now_ms;
  }
  // Late packets have been counted by now; going on would move the highest sequence number and the
  // jitter reference back.
  if (!in_order) return;

  const uint64_t receive_ntp = clock_->CurrentNtpTime();
  // An in-order packet with a number below the highest is taken as a 16-bit wrap: 65535 followed
  // by 2 adds one.
  if (receive_counters_.transmitted.packets > 1 && received_seq_max_ > header.sequence_number) {
    ++received_seq_wraps_;
  }
  received_seq_max_ = header.sequence_number;

  // Jitter compares two packets with different timestamps, so the first packet and further packets
  // of the same frame give no sample.
  if (header.timestamp != last_received_timestamp_ &&
      (receive_counters_.transmitted.packets - receive_counters_.retransmitted.packets) > 1) {
    UpdateJitter(header, receive_ntp);
  }
  // Overwritten only after UpdateJitter, which needs the previous packet's timestamp and arrival
  // time.
  last_received_timestamp_ = header.timestamp;
  last_receive_time_ntp_ = receive_ntp;
  last_receive_time_ms_ = clock_->TimeInMilliseconds();
}

// The running estimate of RFC 3550, J += (|D| - J) / 16, with J kept in sixteenths of a tick. From
// 0, a difference of 160 gives (2560 + 8) >> 4 = 160, which is a jitter of 10 ticks. The caller
// holds the lock.
void StreamStatisticianImpl::UpdateJitter(const RtpHeaderInfo& header, uint64_t receive_ntp) {
  const uint32_t frequency = static_cast<uint32_t>(header.payload_type_frequency);
  const uint32_t receive_rtp = NtpToRtp(receive_ntp, frequency);
  const uint32_t last_receive_rtp = NtpToRtp(last_receive_time_ntp_, frequency);
  // Arrival spacing minus timestamp spacing, both in ticks; unsigned subtraction cancels a wrap in
  // either before the signed reading.
  const int32_t time_diff_samples =
      static_cast<int32_t>((receive_rtp - last_receive_rtp) - (header.timestamp - last_received_timestamp_));
  const int64_t diff = std::llabs(static_cast<int64_t>(time_diff_samples));
  if (diff >= kMaxJitterSample) return;
  const int32_t jitter_diff_q4 = static_cast<int32_t>(diff * 16) - static_cast<int32_t>(jitter_q4_);
  jitter_q4_ = static_cast<uint32_t>(static_cast<int32_t>(jitter_q4_) + ((jitter_diff_q4 + 8) >> 4));
}

// Adds to the fec counters only; sequence order, jitter and bitrate are left alone.
void StreamStatisticianImpl::FecPacketReceived(const RtpHeaderInfo& header, size_t packet_length) {
  {
    CritSectionScope lock(&stream_lock_);
    const size_t overhead = header.header_length + header.padding_length;
    const size_t payload = packet_length > overhead ? packet_length - overhead : 0;
    receive_counters_.fec.Add(header.header_length, payload, header.padding_length);
  }
  NotifyRtpCallback();
}

void StreamStatisticianImpl::NotifyRtpCallback() {
  StreamDataCounters data;
  uint32_t ssrc;
  {
    CritSectionScope lock(&stream_lock_);
    data = receive_counters_;
    ssrc = ssrc_;
  }
  rtp_callback_->DataCountersUpdated(data, ssrc);
}

void StreamStatisticianImpl::NotifyRtcpCallback() {
  RtcpStatistics data;
  uint32_t ssrc;
  {
    CritSectionScope lock(&stream_lock_);
    data = last_reported_statistics_;
    ssrc = ssrc_;
  }
  rtcp_callback_->StatisticsUpdated(data, ssrc);
}

void StreamStatisticianImpl::SetMaxReorderingThreshold(int max_reordering_threshold) {
  CritSectionScope lock(&stream_lock_);
  max_reordering_threshold_ = max_reordering_threshold;
}

// With reset, a new report is computed, closes the interval and goes to the RTCP callback. Without
// it, the last report is returned again, and the call fails if there has been none.
bool StreamStatisticianImpl::GetStatistics(RtcpStatistics* statistics, bool reset) {
  {
    CritSectionScope lock(&stream_lock_);
    if (received_seq_first_ == 0 && receive_counters_.transmitted.payload_bytes == 0) return false;
    if (!reset) {
      if (last_report_inorder_packets_ == 0) return false;
      *statistics = last_reported_statistics_;
      return true;
    }
    *statistics = CalculateRtcpStatistics();
  }
  // Stays outside the scope above because it takes the same lock itself.
  NotifyRtcpCallback();
  return true;
}

// Computes the loss since the previous report; the caller holds the lock. With 10 packets
// expected, 7 received in order and 1 retransmitted, 2 are missing: fraction_lost is 255 * 2 / 10
// = 51 and fraction_lost_in_order 255 * 3 / 10 = 76.
RtcpStatistics StreamStatisticianImpl::CalculateRtcpStatistics() {
  RtcpStatistics stats;
  // Starting one below the first number makes the first packet itself count: first 10 and highest
  // 14 give 14 - 9 = 5 expected.
  if (last_report_inorder_packets_ == 0) {
    last_report_seq_max_ = static_cast<uint16_t>(received_seq_first_ - 1);
  }
  uint16_t exp_since_last = 0;
  if (last_report_seq_max_ <= received_seq_max_) {
    exp_since_last = static_cast<uint16_t>(received_seq_max_ - last_report_seq_max_);
  }
  const uint32_t rec_since_last = receive_counters_.transmitted.packets -
                                  receive_counters_.retransmitted.packets - last_report_inorder_packets_;
  const uint32_t retransmitted_since_last =
      receive_counters_.retransmitted.packets - last_report_old_packets_;
  const uint32_t received = rec_since_last + retransmitted_since_last;
  // Duplicates can bring more packets than expected; the clamp prevents an unsigned wrap and keeps
  // them from lowering the cumulative loss.
  const uint32_t missing = exp_since_last > received ? exp_since_last - received : 0;

  if (exp_since_last > 0) {
    stats.fraction_lost = static_cast<uint8_t>(255u * missing / exp_since_last);
    if (exp_since_last > rec_since_last) {
      stats.fraction_lost_in_order =
          static_cast<uint8_t>(255u * (exp_since_last - rec_since_last) / exp_since_last);
    }
  }
  stats.packets_expected = exp_since_last;
  stats.packets_missing_in_order =
      exp_since_last > rec_since_last ? static_cast<uint16_t>(exp_since_last - rec_since_last) : 0;

  cumulative_loss_ += missing;
  stats.cumulative_lost = cumulative_loss_;
  // Wraps go in the upper 16 bits: one wrap and a highest number of 2 give 65538.
  stats.extended_max_sequence_number = (static_cast<uint32_t>(received_seq_wraps_) << 16) + received_seq_max_;
  stats.jitter = jitter_q4_ >> 4;

  // Saved for the next interval, so this has to follow the differences taken above.
  last_reported_statistics_ = stats;
  last_report_inorder_packets_ =
      receive_counters_.transmitted.packets - receive_counters_.retransmitted.packets;
  last_report_old_packets_ = receive_counters_.retransmitted.packets;
  last_report_seq_max_ = received_seq_max_;
  return stats;
}

// Bytes include headers and padding; either output may be null and is then skipped.
void StreamStatisticianImpl::GetDataTotals(uint64_t* bytes_received, uint32_t* packets_received) const {
  CritSectionScope lock(&stream_lock_);
  if (bytes_received) {
    *bytes_received = receive_counters_.transmitted.payload_bytes +
                      receive_counters_.transmitted.header_bytes +
                      receive_counters_.transmitted.padding_bytes;
  }
  if (packets_received) *packets_received = receive_counters_.transmitted.packets;
}

void StreamStatisticianImpl::GetDataCounters(StreamDataCounters* data_counters) const {
  CritSectionScope lock(&stream_lock_);
  *data_counters = receive_counters_;
}

uint32_t StreamStatisticianImpl::ReceivedBitrate() const {
  CritSectionScope lock(&stream_lock_);
  return incoming_bitrate_.Rate(clock_->TimeInMilliseconds());
}

// Splits the arrival time of the last in-order packet into its NTP halves; late packets do not
// change it.
void StreamStatisticianImpl::LastReceiveTimeNtp(uint32_t* secs, uint32_t* frac) const {
  CritSectionScope lock(&stream_lock_);
  *secs = static_cast<uint32_t>(last_receive_time_ntp_ >> 32);
  *frac = static_cast<uint32_t>(last_receive_time_ntp_);
}

// Judges a late packet by age: it is a retransmission when it arrives later after the last
// in-order packet than the timestamps and an allowance explain. With min_rtt 30 the allowance is
// 11 ms, so a late packet with an equal timestamp qualifies after 12 ms but not after 11.
bool StreamStatisticianImpl::IsRetransmitOfOldPacket(const RtpHeaderInfo* header, int64_t min_rtt) const {
  CritSectionScope lock(&stream_lock_);
  if (InOrderPacketInternal(header->sequence_number)) return false;
  const uint32_t frequency_khz = static_cast<uint32_t>(header->payload_type_frequency) / 1000;
  // Without a clock rate the timestamps say nothing about age.
  if (frequency_khz == 0) return false;
  const int64_t time_diff_ms = clock_->TimeInMilliseconds() - last_receive_time_ms_;
  const uint32_t timestamp_diff = header->timestamp - last_received_timestamp_;
  const int64_t rtp_time_stamp_diff_ms = timestamp_diff / frequency_khz;
  int64_t max_delay_ms;
  if (min_rtt == 0) {
    const float jitter_std = std::sqrt(static_cast<float>(jitter_q4_ >> 4));
    // Two standard deviations, with the jitter taken as the variance, turned from ticks to
    // milliseconds: 8100 ticks at 90 kHz give 2 * 90 / 90 = 2 ms.
    max_delay_ms = static_cast<int64_t>((2.0f * jitter_std) / static_cast<float>(frequency_khz));
    // Rounding down often leaves 0, so at least 1 ms is allowed.
    if (max_delay_ms == 0) max_delay_ms = 1;
  } else {
    max_delay_ms = min_rtt / 3 + 1;
  }
  return time_diff_ms > rtp_time_stamp_diff_ms + max_delay_ms;
}

bool StreamStatisticianImpl::IsPacketInOrder(uint16_t sequence_number) const {
  CritSectionScope lock(&stream_lock_);
  return InOrderPacketInternal(sequence_number);
}

// The caller holds the lock. With a threshold of 50 and a highest number of 1000, 1001 is in
// order, 951 to 1000 are late, and 950 is again in order as a restart.
bool StreamStatisticianImpl::InOrderPacketInternal(uint16_t sequence_number) const {
  // A receive time of 0 is taken to mean no packet yet, so there is no highest number to compare
  // with.
  if (last_receive_time_ms_ == 0) return true;
  if (IsNewerSequenceNumber(sequence_number, received_seq_max_)) return true;
  // Far behind the highest: taken for a restart of the sender.
  return !IsNewerSequenceNumber(sequence_number,
                                static_cast<uint16_t>(received_seq_max_ - max_reordering_threshold_));
}
