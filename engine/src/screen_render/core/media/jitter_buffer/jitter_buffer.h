#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/media/base/crit_section.h"
#include "core/media/jitter_buffer/decoding_state.h"
#include "core/media/jitter_buffer/frame_list.h"
#include "core/media/jitter_buffer/inter_frame_delay.h"
#include "core/media/jitter_buffer/jitter_estimator.h"
#include "core/media/jitter_buffer/sequence_number_set.h"
#include "core/media/jitter_buffer/timestamp_compare.h"
#include "core/media/jitter_buffer/vcm_frame_buffer.h"
#include "shared_base/burst_log.h"

class Clock;
class EventWrapper;
class VCMEncodedFrame;
class VCMReceiveStatisticsCallback;

enum VCMNackMode : uint32_t {
  kNack = 0,
  kNoNack = 1,
};

// Gathers the packets of one RTP video stream into frames, hands complete frames that
// continue the stream out in timestamp order, and keeps the missing sequence numbers
// from which retransmission and key-frame requests are made.
class VCMJitterBuffer {
 public:
  static constexpr int kStartNumberOfFrames = 6;
  static constexpr int kMaxNumberOfFrames = 300;
  static constexpr int kMaxConsecutiveOldPackets = 300;
  // The frames of one stream together never hold more than this (their buffers and the
  // records of their packets); beyond it the buffer is flushed and the caller waits for a
  // key frame, as for an exhausted pool.
  static constexpr size_t kMaxPoolBytes = 64u * 1024u * 1024u;
  // A packet may lead the last handed-on frame by the time passed since plus this much;
  // beyond it, it is refused, and frames queued beyond it are dropped.
  static constexpr int64_t kMaxTimestampLeadMs = 5000;
  // Packets beyond that window with nothing accepted for this long: the stream itself moved
  // (a restarted sender), so the buffer is flushed and waits for a key frame.
  static constexpr int64_t kFarAheadResyncMs = 2000;
  // A missing number is NACKed again only once a resend could have come back: one round trip
  // after its last NACK (the RTCP module's round trip when it reported one, else what this
  // stream's resends took after their first NACK, kAssumedRoundTripMs while neither is known),
  // never sooner than kMinNackSpacingMs and never later than kMaxNackRoundTripMs: a longer round
  // trip leaves no cast usable, and the module's report of one is not taken.
  static constexpr int64_t kMinNackSpacingMs = 20;
  static constexpr int64_t kMaxNackRoundTripMs = 1000;
  static constexpr int64_t kAssumedRoundTripMs = 100;
  // It is given up, and a key frame asked for, once two and a half such spacings have passed
  // since its first NACK unanswered (the answers to two NACKs missed), and no sooner than this.
  static constexpr int64_t kMinGiveUpMs = 180;
  // A missing number further behind the newest than the max packet age is dropped only once it
  // is given up, or when it lies this far behind.
  static constexpr uint16_t kMaxMissingSpan = 1u << 14;

  VCMJitterBuffer(Clock* clock, std::unique_ptr<EventWrapper> frameEvent);
  ~VCMJitterBuffer();
  VCMJitterBuffer(const VCMJitterBuffer&) = delete;
  VCMJitterBuffer& operator=(const VCMJitterBuffer&) = delete;

  void Start();
  void Stop();
  bool IsRunning() const;
  void Flush();

  VCMInsertResult InsertPacket(const VCMPacket& packet, bool* retransmitted);
  // The oldest decodable frame when it is complete; it stays in its list. Its timestamp is
  // also written, read under the lock: once the lock is left the frame may be dropped.
  VCMEncodedFrame* PeekCompleteFrame(uint16_t maxWaitTimeMs, uint32_t* timestamp = nullptr);
  bool NextMaybeIncompleteTimestamp(uint32_t* timestamp);
  // Takes the frame out of the lists; it comes back through ReleaseFrame.
  VCMEncodedFrame* ExtractAndSetDecode(uint32_t timestamp);
  void ReleaseFrame(VCMEncodedFrame* frame);
  int64_t LatestPacketTimeOf(const VCMEncodedFrame* frame, bool* retransmitted) const;
  int JitterEstimateMs();
  void UpdateRtt(int64_t rttMs);

  void SetNackMode(VCMNackMode mode, int64_t lowRttNackThresholdMs, int64_t highRttNackThresholdMs);
  void SetNackSettings(size_t maxNackListSize, int maxPacketAge, int maxIncompleteTimeMs);
  VCMNackMode GetNackMode() const;
  std::vector<uint16_t> GetNackList(bool* requestKeyFrame);
  // The missing numbers no NACK list has carried yet, each then counted as NACKed now. None
  // before the first frame is handed on: the NACK task's start-up rules decide then.
  std::vector<uint16_t> FreshNackList();
  // The round trip the RTCP module measured; it sets the NACK spacing from then on, unless it
  // lies beyond kMaxNackRoundTripMs.
  void SetNackRoundTripMs(int64_t rttMs);
  // How many packets so far arrived with a gap before them.
  uint64_t GapsSeen() const;

  void SetDecodeErrorMode(VCMDecodeErrorMode errorMode);
  VCMDecodeErrorMode GetDecodeErrorMode() const;
  void RegisterStatsCallback(VCMReceiveStatisticsCallback* callback);
  void IncomingRates(unsigned int* frameRate, unsigned int* bitRate);
  int PacketCount() const;
  int DuplicatedPacketCount() const;
  uint32_t DiscardedPacketCount() const;

  // For tests: frames allocated, bytes they hold (buffers and packet records), missing numbers.
  int FramePoolSize() const;
  size_t PoolBytes() const;
  std::vector<uint16_t> MissingSequenceNumbers() const;

 private:
  struct JitterSample {
    uint32_t timestamp = 0;
    uint32_t frameSize = 0;
    int64_t latestPacketTime = -1;
  };

  // The insertion of a packet that passed the checks of the stream's numbers and timestamps.
  VCMInsertResult InsertAccepted(const VCMPacket& packet, bool* retransmitted);
  VCMInsertResult FindOrAllocateFrame(const VCMPacket& packet, VCMFrameBuffer** frame, FrameList** frameList);
  VCMFrameBuffer* TakeFreeFrame();
  bool GrowFramePool();
  void AddFrameToPool();
  bool IsContinuousWith(const VCMFrameBuffer& frame, const VCMDecodingState& state) const;
  bool IsContinuous(const VCMFrameBuffer& frame) const;
  void PromoteAfter(const VCMFrameBuffer& frame);
  void PromoteContinuousFrames(const VCMDecodingState& state);
  VCMFrameBuffer* OldestFrame() const;
  bool UpdateMissingSet(uint16_t sequenceNumber);
  // True for a packet too far ahead to NACK the gap before it, unless it continues such a packet
  // seen before: one forged packet must not move the stream, a sender that restarted its
  // numbers is followed from its second packet on. The refused packet is kept; when the next
  // packet continues it, true in *jumped and it is to be inserted first (often the first
  // packet of a key frame, which the sender renumbered at).
  bool RefusesLoneJump(const VCMPacket& packet, bool* jumped);
  // A missing number arrived: what it took since its first NACK is a sample of the round trip.
  void MeasureResend(uint16_t sequenceNumber, int64_t nowMs);
  // The spacing of the NACKs of one number, and the time after its first NACK it is given up.
  int64_t SpacingMs() const;
  int64_t GiveUpMs() const;
  bool TooLargeNackList() const;
  bool ShrinkNackList();
  bool HasTooOldMissingPacket(uint16_t latestSequenceNumber) const;
  bool DropTooOldMissingPackets(uint16_t latestSequenceNumber);
  void DropPacketsFromNackList(uint16_t lastDecodedSequenceNumber);
  // The missing numbers due for a NACK now, each then counted as NACKed; true in *gaveUp when
  // some were left unanswered too long and were dropped.
  std::vector<uint16_t> DueNacks(int64_t nowMs, bool* gaveUp);
  bool DropFramesUntilKeyFrame();
  // Drops frames up to key frames until both lists are empty, which resets the decoding
  // state and clears the missing set.
  void DropAllFrames();
  void CountCompleteFrame();
  void UpdatePacketsPerFrame(int packets);
  void DropOldOrEmptyFrames();
  bool IsRetransmission(const VCMPacket& packet) const;
  void FeedJitterEstimator(const JitterSample& sample, bool incompleteFrame);
  void FeedJitterEstimator(const VCMFrameBuffer& frame, bool incompleteFrame);
  void FeedJitterEstimator(int64_t latestPacketTimeMs, uint32_t timestamp, uint32_t frameSize,
                           bool incompleteFrame);
  bool WaitsForRetransmissions() const;
  int32_t IncompleteSpan() const;
  uint16_t EstimatedFirstSequenceNumber(const VCMFrameBuffer& frame) const;
  void ReturnFrameToPool(VCMFrameBuffer* frame);
  bool IsBeyondTimestampWindow(uint32_t timestamp, int64_t nowMs) const;
  void DropFramesBeyondTimestampWindow(int64_t nowMs);
  // Frees the buffers of unused frames; true when the pool is then within its byte cap.
  bool ReclaimFreeFrameBuffers(size_t extraBytes);
  void ReleaseFreeFrameBuffers();
  void ReportPacketHistograms();

  Clock* clock_;
  bool running_ = false;
  mutable CritSection crit_;
  std::unique_ptr<EventWrapper> frameEvent_;
  std::vector<std::unique_ptr<VCMFrameBuffer>> framePool_;
  UnorderedFrameList free_frames_;
  FrameList decodable_frames_;
  FrameList incomplete_frames_;
  VCMDecodingState last_decoded_state_;
  bool first_packet_since_reset_ = true;
  size_t pool_bytes_ = 0;
  VCMReceiveStatisticsCallback* stats_callback_ = nullptr;
  unsigned int incoming_frame_rate_ = 0;
  unsigned int incoming_frame_count_ = 0;
  int64_t time_last_incoming_frame_count_ = 0;
  unsigned int incoming_bit_count_ = 0;
  unsigned int incoming_bit_rate_ = 0;
  int num_consecutive_old_packets_ = 0;
  int num_packets_ = 0;
  int num_duplicated_packets_ = 0;
  uint32_t num_discarded_packets_ = 0;
  int64_t time_first_packet_ms_ = 0;
  VCMJitterEstimator jitter_estimate_;
  VCMInterFrameDelay inter_frame_delay_;
  JitterSample waiting_for_completion_;
  int64_t rtt_ms_ = 200;
  VCMNackMode nack_mode_ = kNoNack;
  int64_t low_rtt_nack_threshold_ms_ = -1;
  int64_t high_rtt_nack_threshold_ms_ = -1;
  SequenceNumberSet missing_sequence_numbers_;
  struct NackTimes {
    int64_t firstMs;
    int64_t lastMs;
  };
  // When each missing number was NACKed first and last; pruned to the set on every list.
  std::unordered_map<uint16_t, NackTimes> nack_times_;
  int64_t module_rtt_ms_ = -1;    // -1: none reported
  int64_t resend_delay_ms_ = -1;  // -1: no resend seen yet
  ovix_base::BurstLog give_up_log_;
  bool jump_pending_ = false;
  VCMPacket jump_packet_;  // its payload in jump_payload_
  std::vector<uint8_t> jump_payload_;
  ovix_base::BurstLog jump_log_;
  uint64_t gaps_seen_ = 0;
  uint16_t latest_received_sequence_number_ = 0;
  size_t max_nack_list_size_ = 0;
  int max_packet_age_to_nack_ = 0;
  int max_incomplete_time_ms_ = 0;
  VCMDecodeErrorMode decode_error_mode_ = kNoErrors;
  float average_packets_per_frame_ = 0;
  int frame_counter_ = 0;
  int64_t last_complete_frame_ms_ = 0;
  int64_t last_decoded_time_ms_ = 0;
  int64_t last_accepted_packet_ms_ = 0;
  bool refusing_far_ahead_ = false;
};
