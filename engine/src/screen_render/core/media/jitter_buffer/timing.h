/*
 * Declares the timing object that turns frame timestamps, jitter and decode times into render
 * times and waiting times. Callers feed arrivals and decode results in, set the delay bounds, and
 * then ask for the times; one lock makes each call atomic, but not a sequence of calls.
 */
#pragma once
#include <cstdint>
#include <memory>

#include "core/media/base/crit_section.h"

class Clock;
class TimestampExtrapolator;
class VCMCodecTimer;

// The playout timing of one video stream: render, playout and jitter delays, the
// current delay that follows the target slowly, render and waiting times.
class VCMTiming {
 public:
  // Without a master timing this one owns its extrapolator; otherwise it shares the master's.
  explicit VCMTiming(Clock* clock, VCMTiming* masterTiming = nullptr);
  virtual ~VCMTiming();
  VCMTiming(const VCMTiming&) = delete;
  VCMTiming& operator=(const VCMTiming&) = delete;

  void Reset();
  void ResetDecodeTimer();
  void SetRenderDelay(int renderDelayMs);
  void SetMinPlayoutDelay(int minPlayoutDelayMs);
  int MinPlayoutDelay();
  void SetMaxPlayoutDelay(int maxPlayoutDelayMs);
  int MaxPlayoutDelay();
  void SetJitterDelay(int requiredDelayMs);
  void UpdateCurrentDelay(uint32_t frameTimestamp);
  void UpdateCurrentDelayFromDecode(int64_t renderTimeMs, int64_t actualDecodeTimeMs);
  int32_t RecordDecodeTime(uint32_t frameTimestamp, int32_t decodeTimeMs, int64_t nowMs,
                           int64_t renderTimeMs);
  void AddFrameTimestamp(uint32_t timestamp, int64_t nowMs);
  virtual int64_t RenderTimeMs(uint32_t frameTimestamp, int64_t nowMs);
  virtual uint32_t MaxWaitingTime(int64_t renderTimeMs, int64_t nowMs);
  int TargetDelay();
  bool HasTimeToDecode(uint32_t availableProcessingTimeMs);
  virtual bool GetTimings(int* decodeMs, int* maxDecodeMs, int* currentDelayMs, int* targetDelayMs,
                          int* jitterBufferMs, int* minPlayoutDelayMs, int* renderDelayMs);
  int RequiredDecodeTimeMs();
  int CurrentDelayMs();

 private:
  // The caller must hold critSect_ for this method and the other two ending in Locked.
  int RequiredDecodeTimeLocked() const;
  int64_t RenderTimeLocked(uint32_t frameTimestamp, int64_t nowMs) const;
  int TargetDelayLocked() const;
  // Takes critSect_ itself, and is called from the destructor.
  void ReportHistograms();

  CritSection critSect_;
  Clock* const clock_;
  // True when this object created the extrapolator and must delete it.
  bool master_ = false;
  TimestampExtrapolator* tsExtrapolator_ = nullptr;
  std::unique_ptr<VCMCodecTimer> codecTimer_;
  int renderDelayMs_ = 10;
  int minPlayoutDelayMs_ = 0;
  // Together with a minimum of 0, a maximum of 0 switches to rendering at once.
  int maxPlayoutDelayMs_ = 10000;
  int jitterDelayMs_ = 0;
  int currentDelayMs_ = 0;  // 0 also means not initialised
  int lastDecodeMs_ = 0;
  // The frame up to which media time has been used for delay changes; it stays behind while a step
  // is too small to allow 1 ms.
  uint32_t prevFrameTimestamp_ = 0;
  int64_t numDecodedFrames_ = 0;
  int64_t numDelayedDecodedFrames_ = 0;
  // Set from the first recorded decode and not cleared by Reset, like the counters around it.
  int64_t firstDecodedFrameMs_ = -1;
  int64_t sumMissedRenderDeadlineMs_ = 0;
};
