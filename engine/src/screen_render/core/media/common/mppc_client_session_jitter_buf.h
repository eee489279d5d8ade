#pragma once
#include <ace/Event_Handler.h>

#include <cstdint>
#include <list>
#include <vector>

#include "core/media/common/i_filter.h"
#include "core/media/common/jitter_info.h"
#include "core/media/common/pac_data.h"
#include "platform/tick_count.h"

class BaseMediaSession;
class MediaTimerScheduler;

// The play-out buffer of one media session: puts audio and TCP-carried video on one
// microsecond time line starting at 0, keeps both media within 100 ms of each other and,
// while enabled, queues them and releases them from a 20 ms reactor timer. Lives on
// "cm.iothread"; no locks.
class MPPCClientSessionJitterBuf : public IFilter, public ACE_Event_Handler {
 public:
  static constexpr int64_t kAvSyncGapUs = 100000;
  static constexpr int64_t kTrimSpanUs = 100000;
  static constexpr int kTicksPerSecond = 50;
  static constexpr uint32_t kMaxStep = 0xFFFE;
  // Bounds of the queued video, far above what a 4K60 cast at 40 Mbit/s keeps queued (about
  // one second); beyond them the oldest frames leave in arrival order.
  static constexpr size_t kMaxQueuedVideo = 300;
  static constexpr size_t kMaxQueuedVideoBytes = 32u << 20;
  static constexpr uint32_t kMaxVideoAgeMs = 2000;
  // Queued video whose positions do not advance leaves in arrival order after this long.
  static constexpr uint32_t kStalledVideoMs = 100;

  // bufferUs: the engine's jitter-buffer milliseconds × 1000. The scheduler and the tick
  // source are the engine's unless a test gives its own.
  MPPCClientSessionJitterBuf(BaseMediaSession* session, int64_t bufferUs);
  MPPCClientSessionJitterBuf(BaseMediaSession* session, int64_t bufferUs, MediaTimerScheduler& scheduler,
                             platform::TickSource ticks);
  ~MPPCClientSessionJitterBuf() override;
  MPPCClientSessionJitterBuf(const MPPCClientSessionJitterBuf&) = delete;
  MPPCClientSessionJitterBuf& operator=(const MPPCClientSessionJitterBuf&) = delete;

  bool start() override;
  int setSink(int type, int value, IFilter* sink) override;
  // kind 1 audio (48 kHz RTP timestamp), 0 video (90 kHz).
  int input(int kind, const uint8_t* data, uint32_t length, uint64_t timestamp) override;
  void* query() override;
  // One 20 ms tick; tickUs is the time since the previous tick.
  virtual void timeoutProcess(int64_t tickUs);

  void setPendingEnable(bool on);
  void setPlayerMode(int mode);
  void setBufferTimeMs(int64_t ms);
  void stop();

  int handle_timeout(const ACE_Time_Value& current, const void* arg) override;

  // Read-outs for the session's logs and for tests.
  bool isEnabled() const { return enabled_; }
  bool isPendingEnable() const { return pendingEnable_; }
  int64_t audioPosition() const { return audioPos_; }
  int64_t videoPosition() const { return videoPos_; }
  int64_t playTime() const { return playTs_; }
  size_t queuedAudio() const { return audio_.size(); }
  size_t queuedVideo() const { return video_.size(); }
  size_t queuedVideoBytes() const { return videoBytes_; }
  int64_t bufferTime() const { return bufferTime_; }
  int64_t fastPlayLimit() const { return fastPlayLimit_; }
  const JitterInfo& jitterInfo() const { return *jitter_; }

 private:
  void enable();
  void disable();
  void flush();
  void avSync();
  // Microseconds (step × numerator / denominator) from the previous timestamp of a medium to ts; updates that
  // medium's state.
  static int64_t stepUs(uint32_t ts, uint32_t& lastTs, uint32_t& lastStep, double usNumerator,
                        double tickDenominator);
  void queuePacket(const uint8_t* data, uint32_t length, int64_t position, bool isVideo);
  void trimAudio();
  void dropAudio();
  void drainVideoOnly(int64_t tickUs);
  // Hands on, in arrival order, the video the bounds or stalled positions hold back.
  void drainVideoByArrival();
  PacDataPtr popVideo();
  // Removes audio from the front up to first + span; the first frame kept sets the play time.
  int removeAudioUpTo(int64_t span, int64_t* minTs, int64_t* maxTs);
  void toSink(const PacData& frame);
  uint32_t nowMs() const;
  int32_t sessionId() const;

  BaseMediaSession* session_;
  MediaTimerScheduler& scheduler_;
  platform::TickSource ticks_;
  bool firstAudio_ = true;
  bool firstVideo_ = true;
  int64_t audioPos_ = 0;
  uint32_t lastAudioTs_ = 0;
  int64_t videoPos_ = 0;
  uint32_t lastVideoTs_ = 0;
  int64_t playTs_ = 0;
  uint32_t lastVideoStep_ = 0;
  uint32_t lastAudioStep_ = 0;
  std::list<PacDataPtr> audio_;
  std::list<PacDataPtr> video_;
  size_t videoBytes_ = 0;
  bool videoByArrival_ = false;  // logged once per spell
  int32_t oneSecondTicks_ = 0;
  int32_t ticksSinceVideo_ = 0;
  int64_t bufferTime_;
  int64_t halfBufferTime_;
  int64_t fastPlayLimit_ = 100000;
  bool started_ = false;
  JitterInfo* jitter_;
  IFilter* sink_ = nullptr;
  int timerId_ = -1;
  uint32_t lastTickMs_ = 0;
  int64_t tickLengthUs_ = 0;
  bool enabled_ = false;
  bool pendingEnable_ = false;
};
