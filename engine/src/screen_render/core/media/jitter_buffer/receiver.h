#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/media/base/crit_section.h"
#include "core/media/jitter_buffer/jitter_buffer.h"
#include "shared_base/burst_log.h"

class Clock;
class EventFactory;
class EventWrapper;
class VCMEncodedFrame;
class VCMTiming;

// Receiver result codes.
enum VCMReceiverResult : int32_t {
  VCM_OK = 0,
  VCM_FLUSH_INDICATOR = 4,
  VCM_JITTER_BUFFER_ERROR = -9,
};

// Maps insert results to receiver codes, feeds frame arrival times to the timing model
// and picks the next frame for hand-off.
class VCMReceiver {
 public:
  VCMReceiver(VCMTiming* timing, Clock* clock, EventFactory* eventFactory, void* unused1 = nullptr,
              void* unused2 = nullptr);
  VCMReceiver(VCMTiming* timing, Clock* clock, std::unique_ptr<EventWrapper> jitterBufferEvent,
              std::unique_ptr<EventWrapper> renderWaitEvent);
  ~VCMReceiver();
  VCMReceiver(const VCMReceiver&) = delete;
  VCMReceiver& operator=(const VCMReceiver&) = delete;

  void Reset();
  int32_t InsertPacket(const VCMPacket& packet);
  VCMEncodedFrame* FrameForDecoding(uint16_t maxWaitTimeMs, bool preferLateDecoding);
  void ReleaseFrame(VCMEncodedFrame* frame);
  void ReceiveStatistics(uint32_t* bitRate, uint32_t* frameRate);
  void UpdateRtt(int64_t rtt);
  void SetNackMode(VCMNackMode mode, int64_t lowRttNackThresholdMs, int64_t highRttNackThresholdMs);
  void SetNackSettings(size_t maxNackListSize, int maxPacketAge, int maxIncompleteTimeMs);
  VCMNackMode NackMode() const;
  std::vector<uint16_t> NackList(bool* requestKeyFrame);
  std::vector<uint16_t> FreshNackList() { return jitterBuffer_.FreshNackList(); }
  void SetNackRoundTripMs(int64_t rttMs) { jitterBuffer_.SetNackRoundTripMs(rttMs); }
  uint64_t GapsSeen() const { return jitterBuffer_.GapsSeen(); }
  void SetDecodeErrorMode(VCMDecodeErrorMode decodeErrorMode);
  VCMDecodeErrorMode DecodeErrorMode() const;
  int SetMinReceiverDelay(int desiredDelayMs);
  void RegisterStatsCallback(VCMReceiveStatisticsCallback* callback);
  // Stops the jitter buffer and wakes a render wait.
  void TriggerDecoderShutdown();

  // For tests.
  VCMJitterBuffer& jitter_buffer() { return jitterBuffer_; }

 private:
  static std::unique_ptr<EventWrapper> MakeEvent(EventFactory* factory);

  mutable CritSection critSect_;
  Clock* const clock_;
  VCMJitterBuffer jitterBuffer_;
  VCMTiming* timing_;
  std::unique_ptr<EventWrapper> renderWaitEvent_;
  int max_video_delay_ms_ = 10000;
  // The last insertion's result until a frame is handed out; reactor thread only.
  int32_t lastInsertResult_ = 0;
  ovix_base::BurstLog noFrameLog_;  // reactor thread only
};
