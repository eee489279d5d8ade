#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/media/base/crit_section.h"
#include "core/media/base/stoppable_thread.h"
#include "core/media/jitter_buffer/encoded_image_callback.h"
#include "core/media/jitter_buffer/receiver.h"
#include "core/media/jitter_buffer/vcm_frame_type_callback.h"
#include "core/media/jitter_buffer/vcm_packet_request_callback.h"
#include "core/media/jitter_buffer/vcm_receive_callback.h"
#include "core/media/jitter_buffer/vcm_receive_statistics_callback.h"
#include "core/media/rtp/rtp_packet_header_info.h"
#include "shared_base/burst_log.h"

class Clock;
class EventFactory;
class VCMTiming;

// The front of the video jitter buffer for one payload type: takes depacketised packets,
// hands ready frames on, and runs a process thread that sends the NACK list and
// key-frame requests back to the sender.
class VideoReceiver {
 public:
  // Starts the process thread; ProcessThreadRunning() tells whether it could be started.
  VideoReceiver(Clock* clock, EventFactory* eventFactory, EncodedImageCallback* preDecodeImageCallback,
                VCMTiming* timing, void* unused1 = nullptr, void* unused2 = nullptr);
  ~VideoReceiver();
  VideoReceiver(const VideoReceiver&) = delete;
  VideoReceiver& operator=(const VideoReceiver&) = delete;

  // 0, or the receiver's negative code.
  int32_t IncomingPacket(const uint8_t* incomingPayload, size_t payloadLength,
                         const RtpPacketHeaderInfo& rtpInfo);
  // What Decode did with the next ready frame.
  static constexpr int32_t kFrameHandedOn = 0;
  // Dropped while a key frame is awaited; a frame behind it may be ready.
  static constexpr int32_t kFrameDropped = 1;
  static constexpr int32_t kNoFrameReady = 3;
  int32_t Decode(uint16_t maxWaitTimeMs);
  // 0 sent (or, within kKeyFrameIntervalMs of the last request, scheduled), below 0 the
  // callback's failure, 1 no frame-type callback.
  int32_t RequestKeyFrame();
  int32_t SetNackMode(VCMNackMode mode, int64_t lowRttNackThresholdMs, int64_t highRttNackThresholdMs);
  int32_t SetNackSettings(size_t maxNackListSize, int maxPacketAge, int maxIncompleteTimeMs);
  int32_t RegisterFrameTypeCallback(VCMFrameTypeCallback* frameTypeCallback);
  int32_t RegisterPacketRequestCallback(VCMPacketRequestCallback* callback);
  int32_t RegisterReceiveStatisticsCallback(VCMReceiveStatisticsCallback* receiveStats);
  int32_t RegisterReceiveCallback(VCMReceiveCallback* receiveCallback);
  // Ends and joins the process thread; safe at any time, also more than once. From a callout
  // of the process thread itself it only ends the thread; the owner's next StopProcess, or
  // the destructor, joins it.
  void StopProcess();

  int32_t SetMinimumPlayoutDelay(uint32_t minPlayoutDelayMs);
  int32_t SetRenderDelay(uint32_t timeMs);
  int32_t Delay() const;
  int32_t SetDecodeErrorMode(VCMDecodeErrorMode errorMode);
  int32_t SetMinReceiverDelay(int desiredDelayMs);
  void UpdateRtt(int64_t rttMs);
  // The RTCP module's round trip: the spacing of the NACKs of one number (any thread).
  void SetNackRoundTripMs(int64_t rttMs) { receiver_.SetNackRoundTripMs(rttMs); }
  void Shutdown();

  bool ProcessThreadRunning() const { return processThread_.started(); }

  // Tests make the next process-thread start fail with this.
  using ThreadStarter = std::function<std::thread(std::function<void()>)>;
  static void SetThreadStarterForTesting(ThreadStarter starter);

 private:
  static constexpr int64_t kNackIntervalMs = 20;
  // A new gap is NACKed at once where it is seen, at most once per this interval; a gap that
  // finds that NACK too recent brings the NACK task forward, but never closer than this to
  // its previous pass.
  static constexpr int64_t kMinNackSpacingMs = 5;
  static constexpr int64_t kKeyFrameIntervalMs = 500;
  static constexpr int64_t kStatisticsIntervalMs = 1000;

  bool KeyFrameRequestDue(int64_t nowMs) const;
  // Sends the NACK for the numbers of a gap just seen, before a hand-off can clear them;
  // false when it was left to the NACK task.
  bool NackNewGap();
  void Process();
  void ProcessTasks();
  void StartProcessThread();

  // What the process thread keeps of the receiver: a callout on it may destroy the receiver,
  // and the pass then leaves the lock it holds and touches nothing else.
  struct ProcessLifetime {
    CritSection crit;
    std::atomic<bool> gone{false};
  };
  // True on the process thread once a callout of its pass destroyed the receiver.
  static bool GoneDuringCallout();
  // The lifetime of the receiver whose process thread this is; null on every other thread.
  static thread_local const ProcessLifetime* threadLifetime_;

  Clock* const clock_;
  const std::shared_ptr<ProcessLifetime> lifetime_ = std::make_shared<ProcessLifetime>();
  CritSection& processCrit_ = lifetime_->crit;
  CritSection receiveCrit_;
  VCMTiming* timing_;
  VCMReceiver receiver_;
  VCMFrameTypeCallback* frameTypeCallback_ = nullptr;
  VCMReceiveStatisticsCallback* receiveStatsCallback_ = nullptr;
  VCMPacketRequestCallback* packetRequestCallback_ = nullptr;
  bool scheduleKeyRequest_ = false;
  bool dropFramesUntilKeyFrame_ = false;
  // Set by a request that went out, cleared when a key frame is handed on; while set the
  // request is repeated every kKeyFrameIntervalMs.
  bool awaitingKeyFrame_ = false;
  int64_t lastKeyFrameRequestMs_ = -1;
  // The repeated request's line; process thread only.
  ovix_base::BurstLog keyFrameRequestLog_;
  size_t maxNackListSize_ = 0;
  EncodedImageCallback* preDecodeImageCallback_;
  std::atomic<bool> processFinished_{false};
  int64_t lastNackTaskMs_ = 0;
  int64_t lastStatisticsTaskMs_ = 0;

  // The process thread is owned here and joined by StopProcess.
  StoppableThread processThread_;
  std::atomic<bool> nackWanted_{false};  // set by a packet that opened a gap
  uint64_t gapsSeen_ = 0;                // reactor thread only
  int64_t lastGapNackMs_ = -1;           // reactor thread only
  bool earlyNackPending_ = false;        // process thread only
};
