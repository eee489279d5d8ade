/*
 * Feeds incoming packets to the jitter buffer, hands its ready frames to the pre-decode callback,
 * and asks the sender for whatever is missing. Packets enter through IncomingPacket and leave as
 * frames through Decode, while a process thread wakes about every 5 ms to send NACKs, due
 * key-frame requests and statistics. Both sides share the key-frame flags and the callback
 * pointers under processCrit_. Flushes, dropped frames and damaged frames all end in
 * RequestKeyFrame, which spaces the requests. A callout on the process thread may destroy the
 * receiver, so the code after a callout there checks for that before it touches a member.
 */
#include "core/media/jitter_buffer/video_receiver.h"

#include <chrono>
#include <system_error>

#include "common/burst_log.h"
#include "common/logger.h"
#include "core/media/base/clock.h"
#include "core/media/jitter_buffer/timing.h"
#include "core/media/jitter_buffer/vcm_encoded_frame.h"
#include "core/media/jitter_buffer/vcm_packet.h"
#include "platform/thread_name.h"

namespace {

std::mutex gStarterMutex;
VideoReceiver::ThreadStarter gStarter;

VideoReceiver::ThreadStarter TakeStarter() {
  std::lock_guard<std::mutex> lock(gStarterMutex);
  VideoReceiver::ThreadStarter starter = std::move(gStarter);
  // A moved-from std::function has no specified content, so it is emptied explicitly; a starter
  // thus serves one start only.
  gStarter = nullptr;
  return starter;
}

}  // namespace

void VideoReceiver::SetThreadStarterForTesting(ThreadStarter starter) {
  std::lock_guard<std::mutex> lock(gStarterMutex);
  gStarter = std::move(starter);
}

VideoReceiver::VideoReceiver(Clock* clock, EventFactory* eventFactory,
                             EncodedImageCallback* preDecodeImageCallback, VCMTiming* timing, void* unused1,
                             void* unused2)
    : clock_(clock),
      timing_(timing),
      receiver_(timing, clock, eventFactory, unused1, unused2),
      preDecodeImageCallback_(preDecodeImageCallback) {
  // Started in the body, when every member is initialised, since the thread reads them at once.
  StartProcessThread();
}

VideoReceiver::~VideoReceiver() {
  // Set before stopping, so that a pass that is inside a callout sees it on return and leaves
  // without touching members.
  lifetime_->gone = true;
  StopProcess();
}

thread_local const VideoReceiver::ProcessLifetime* VideoReceiver::threadLifetime_ = nullptr;

// Static, so it can still be asked after the receiver is gone. On threads other than a process
// thread the pointer is null and the answer is false.
bool VideoReceiver::GoneDuringCallout() { return threadLifetime_ != nullptr && threadLifetime_->gone.load(); }

void VideoReceiver::StartProcessThread() {
  std::string error;
  if (!processThread_.Start([this] { Process(); }, &error, TakeStarter())) {
    // Without the thread no NACK or scheduled key-frame request is ever sent; frames still flow.
    LOG_E("VideoReceiver: cannot start the process thread: %s", error.c_str());
    // NackNewGap also reads this flag and sends nothing while it is set.
    processFinished_ = true;
  }
}

int32_t VideoReceiver::IncomingPacket(const uint8_t* incomingPayload, size_t payloadLength,
                                      const RtpPacketHeaderInfo& rtpInfo) {
  const VCMPacket packet(incomingPayload, incomingPayload == nullptr ? 0 : payloadLength, rtpInfo);
  const int32_t ret = receiver_.InsertPacket(packet);
  const uint64_t gaps = receiver_.GapsSeen();
  // Compared before the insertion result is looked at, so a gap is asked for even when the packet
  // itself was refused or caused a flush.
  if (gaps != gapsSeen_) {
    gapsSeen_ = gaps;
    if (!NackNewGap()) {
      // Asked for on the next pass of the process thread, not at its next period.
      nackWanted_.store(true);
      processThread_.Wake();
    }
  }
  if (ret == VCM_FLUSH_INDICATOR) {
    {
      // The scope ends before RequestKeyFrame, and the flag is set first, so delta frames are
      // already being dropped when the request goes out. The flush itself is reported to the
      // caller as 0.
      CritSectionScope cs(&processCrit_);
      dropFramesUntilKeyFrame_ = true;
    }
    RequestKeyFrame();
    return 0;
  }
  if (ret < 0) return ret;
  return 0;
}

int32_t VideoReceiver::Decode(uint16_t maxWaitTimeMs) {
  VCMEncodedFrame* frame = receiver_.FrameForDecoding(maxWaitTimeMs, false);
  if (frame == nullptr) return kNoFrameReady;
  {
    CritSectionScope cs(&processCrit_);
    if (dropFramesUntilKeyFrame_) {
      if (frame->FrameType() != kVideoFrameKey) {
        // Only scheduled here; the process thread sends it once the interval allows, so a run of
        // dropped delta frames does not become a run of requests.
        scheduleKeyRequest_ = true;
        receiver_.ReleaseFrame(frame);
        LOG_I("VideoReceiver:: VCM_FRAME_NOT_READY!!!!!!!!!!!!!!!!!!!!");
        return kFrameDropped;
      }
      dropFramesUntilKeyFrame_ = false;
    }
    // The key frame answers every request, also one still scheduled.
    if (frame->FrameType() == kVideoFrameKey) awaitingKeyFrame_ = scheduleKeyRequest_ = false;
  }
  if (preDecodeImageCallback_ != nullptr) {
    EncodedImage image = frame->EncodedImageRef();
    // Called with neither lock held by this method, so a slow callback does not hold up the
    // process thread.
    preDecodeImageCallback_->OnEncodedImage(image, frame->CodecSpecific());
  }
  CritSectionScope cs(&receiveCrit_);
  // A damaged frame is still handed on, but a key frame is asked for afterwards. This comes after
  // the clearing above, so a damaged key frame schedules a new request. Code that needs both locks
  // must keep this order: receiveCrit_, then processCrit_.
  if (!frame->Complete() || frame->MissingFrame()) {
    CritSectionScope process(&processCrit_);
    scheduleKeyRequest_ = true;
  }
  receiver_.ReleaseFrame(frame);
  return kFrameHandedOn;
}

int32_t VideoReceiver::RequestKeyFrame() {
  CritSectionScope cs(&processCrit_);
  if (frameTypeCallback_ == nullptr) return 1;
  const int64_t nowMs = clock_->TimeInMilliseconds();
  if (!KeyFrameRequestDue(nowMs)) {
    // Every path shares one bound: a burst of triggers (or a peer forging them) draws at most
    // one request per interval; this one is served when the interval has passed.
    scheduleKeyRequest_ = true;
    return 0;
  }
  // Stamped before the callout, so a failed attempt uses up the interval too. With a request at
  // 1000 ms, a trigger at 1200 is only scheduled and goes out on the first pass at or after 1500.
  lastKeyFrameRequestMs_ = nowMs;
  const int32_t ret = frameTypeCallback_->RequestKeyFrame();
  // Nothing but the lock scope may run after this; its lock lives in the ProcessLifetime that
  // Process holds on to.
  if (GoneDuringCallout()) return ret;
  if (ret < 0) {
    scheduleKeyRequest_ = true;  // tried again once the interval has passed
    return ret;
  }
  scheduleKeyRequest_ = false;
  awaitingKeyFrame_ = true;
  return 0;
}

bool VideoReceiver::NackNewGap() {
  // The caller hands ready frames on right after this packet; a key frame among them clears
  // the older missing numbers, so they are asked for now, not on the next NACK pass.
  if (processFinished_) return false;
  const int64_t nowMs = clock_->TimeInMilliseconds();
  // The start value of -1 lets the first gap through at once. Returning false makes IncomingPacket
  // pass the gap to the process thread instead.
  if (lastGapNackMs_ >= 0 && nowMs - lastGapNackMs_ < kMinNackSpacingMs) return false;
  CritSectionScope cs(&processCrit_);
  if (packetRequestCallback_ == nullptr || maxNackListSize_ == 0) return false;
  const std::vector<uint16_t> fresh = receiver_.FreshNackList();
  if (fresh.empty()) return false;
  // Stamped only when there is something to send, so an empty list does not delay the next gap.
  lastGapNackMs_ = nowMs;
  const uint16_t count = static_cast<uint16_t>(fresh.size() > 0xFFFF ? 0xFFFF : fresh.size());
  packetRequestCallback_->ResendPackets(fresh.data(), count);
  return true;
}

bool VideoReceiver::KeyFrameRequestDue(int64_t nowMs) const {
  // A negative stamp means that no request has been made yet, so the first one is due at once.
  return lastKeyFrameRequestMs_ < 0 || nowMs - lastKeyFrameRequestMs_ >= kKeyFrameIntervalMs;
}

void VideoReceiver::Process() {
  // Kept by this thread, so a callout that destroys the receiver leaves it valid.
  const std::shared_ptr<ProcessLifetime> lifetime = lifetime_;
  threadLifetime_ = lifetime.get();
  platform::setCurrentThreadName("VideoReceiver");
  LOG_I("into VideoReceiver::Process-------------------");
  while (!processThread_.stopping()) {
    // Sleeps 5 ms, or less when stopped or when a new gap is to be asked for.
    if (processThread_.WaitFor(std::chrono::milliseconds(5))) break;
    ProcessTasks();
    if (lifetime->gone) break;
  }
  // A write to a member, so it is skipped once the receiver is destroyed; the local lifetime is
  // what makes the question itself possible.
  if (!lifetime->gone) processFinished_ = true;
  LOG_I("VideoReceiver::Process() is over-----------");
}

void VideoReceiver::ProcessTasks() {
  const int64_t nowMs = clock_->TimeInMilliseconds();
  // The wish is kept in a flag of this thread, so it survives passes that come too soon. With the
  // last NACK pass at 100 ms and a gap at 102, the task waits, then runs on a pass at 107 rather
  // than at 120.
  if (nackWanted_.exchange(false)) earlyNackPending_ = true;
  if (nowMs - lastNackTaskMs_ >= kNackIntervalMs ||
      (earlyNackPending_ && nowMs - lastNackTaskMs_ >= kMinNackSpacingMs)) {
    earlyNackPending_ = false;
    lastNackTaskMs_ = nowMs;
    bool haveCallback;
    size_t maxNackListSize;
    {
      // Only a snapshot is taken, so the lock is not held while the receiver builds its list.
      CritSectionScope cs(&processCrit_);
      haveCallback = packetRequestCallback_ != nullptr;
      maxNackListSize = maxNackListSize_;
    }
    if (haveCallback && maxNackListSize != 0) {
      bool requestKeyFrame = false;
      const std::vector<uint16_t> nackList = receiver_.NackList(&requestKeyFrame);
      int32_t ret = 0;
      if (requestKeyFrame) {
        bool due;
        {
          CritSectionScope cs(&processCrit_);
          // Decides only whether the warning is logged; RequestKeyFrame tests the interval again
          // by itself.
          due = KeyFrameRequestDue(nowMs);
        }
        if (due) LOG_W("Need to request key frame---------------");
        ret = RequestKeyFrame();
        if (GoneDuringCallout()) return;
      }
      // A request held back by the interval returns 0, so the list still goes out. A failed
      // callback or a missing one (1) skips the list for this pass.
      if (ret == 0 && !nackList.empty()) {
        CritSectionScope cs(&processCrit_);
        // Looked up again because the lock was released since the snapshot and the callback may
        // have been unregistered.
        if (packetRequestCallback_ != nullptr) {
          // The RTCP NACK carries at most 65535 numbers; the list is capped far below that.
          const uint16_t count = static_cast<uint16_t>(nackList.size() > 0xFFFF ? 0xFFFF : nackList.size());
          packetRequestCallback_->ResendPackets(nackList.data(), count);
        }
      }
    }
  }
  if (GoneDuringCallout()) return;
  {
    // A scheduled request, or a repeat while the key frame asked for has not come, goes out as
    // soon as the interval since the last request has passed.
    bool request;
    {
      CritSectionScope cs(&processCrit_);
      // An unanswered request made at 1000 ms is repeated from 1500, then from 500 ms after that
      // one, until Decode sees a key frame.
      request = (scheduleKeyRequest_ || awaitingKeyFrame_) && frameTypeCallback_ != nullptr &&
                KeyFrameRequestDue(nowMs);
    }
    if (request) {
      LOG_BURST(keyFrameRequestLog_, LOG_WARN, "Do request key frame---------------");
      RequestKeyFrame();
      if (GoneDuringCallout()) return;
    }
  }
  if (nowMs - lastStatisticsTaskMs_ >= kStatisticsIntervalMs) {
    lastStatisticsTaskMs_ = nowMs;
    CritSectionScope cs(&processCrit_);
    // The last step of a pass, so no check for a destroyed receiver is needed here; Process makes
    // its own before the next round.
    if (receiveStatsCallback_ != nullptr) receiveStatsCallback_->OnReceiveRatesUpdated(0, 0);
  }
}

void VideoReceiver::StopProcess() {
  processThread_.Stop([] { LOG_I("waiting for VideoReceiver::Process finish~~~~~~~~"); });
  // From here on NackNewGap sends nothing either.
  processFinished_ = true;
}

int32_t VideoReceiver::SetNackMode(VCMNackMode mode, int64_t lowRttNackThresholdMs,
                                   int64_t highRttNackThresholdMs) {
  receiver_.SetNackMode(mode, lowRttNackThresholdMs, highRttNackThresholdMs);
  return 0;
}

int32_t VideoReceiver::SetNackSettings(size_t maxNackListSize, int maxPacketAge, int maxIncompleteTimeMs) {
  // A size of 0 keeps the limit held here but is still passed to the receiver. Until a non-zero
  // size has been set, no NACK is sent, because the limit starts at 0.
  if (maxNackListSize != 0) {
    CritSectionScope cs(&processCrit_);
    maxNackListSize_ = maxNackListSize;
  }
  receiver_.SetNackSettings(maxNackListSize, maxPacketAge, maxIncompleteTimeMs);
  return 0;
}

int32_t VideoReceiver::RegisterFrameTypeCallback(VCMFrameTypeCallback* frameTypeCallback) {
  // The callback is invoked under this same lock, so when another thread replaces it with null, no
  // call into the old one is running or can start after the return.
  CritSectionScope cs(&processCrit_);
  frameTypeCallback_ = frameTypeCallback;
  return 0;
}

int32_t VideoReceiver::RegisterPacketRequestCallback(VCMPacketRequestCallback* callback) {
  CritSectionScope cs(&processCrit_);
  packetRequestCallback_ = callback;
  return 0;
}

int32_t VideoReceiver::RegisterReceiveStatisticsCallback(VCMReceiveStatisticsCallback* receiveStats) {
  CritSectionScope cs(&processCrit_);
  // Handed to the receiver as well, so a callback must be unregistered here before it is
  // destroyed.
  receiver_.RegisterStatsCallback(receiveStats);
  receiveStatsCallback_ = receiveStats;
  return 0;
}

int32_t VideoReceiver::RegisterReceiveCallback(VCMReceiveCallback* receiveCallback) {
  (void)receiveCallback;
  CritSectionScope cs(&receiveCrit_);
  return 0;
}

int32_t VideoReceiver::SetMinimumPlayoutDelay(uint32_t minPlayoutDelayMs) {
  timing_->SetMinPlayoutDelay(static_cast<int>(minPlayoutDelayMs));
  return 0;
}

int32_t VideoReceiver::SetRenderDelay(uint32_t timeMs) {
  timing_->SetRenderDelay(static_cast<int>(timeMs));
  return 0;
}

int32_t VideoReceiver::Delay() const { return timing_->TargetDelay(); }

int32_t VideoReceiver::SetDecodeErrorMode(VCMDecodeErrorMode errorMode) {
  receiver_.SetDecodeErrorMode(errorMode);
  return 0;
}

int32_t VideoReceiver::SetMinReceiverDelay(int desiredDelayMs) {
  return receiver_.SetMinReceiverDelay(desiredDelayMs);
}

void VideoReceiver::UpdateRtt(int64_t rttMs) { receiver_.UpdateRtt(rttMs); }

// Does not end the process thread; that takes StopProcess or the destructor.
void VideoReceiver::Shutdown() { receiver_.TriggerDecoderShutdown(); }
