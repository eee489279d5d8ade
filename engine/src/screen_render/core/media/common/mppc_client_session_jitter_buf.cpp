/*
 * Gives audio and video frames positions in microseconds, queues them and hands them to the sink
 * as the play time passes them. input advances the position of one medium, lets avSync pull the
 * two together, then queues the frame or, while disabled, passes it straight on. The timer enters
 * through handle_timeout, which measures the real tick, and timeoutProcess moves the play time and
 * releases what is due. Queued audio sets the pace; with none queued, video drains by rules of its
 * own. Bounds on both queues are checked on arrival too, so they don't depend on the timer alone.
 */
#include "core/media/common/mppc_client_session_jitter_buf.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "common/logger.h"
#include "core/media/common/base_media_session.h"
#include "core/media/common/media_timer_scheduler.h"
#include "core/media/common/tick_time_value.h"

namespace {

constexpr int64_t kTickIntervalUs = 20000;

}  // namespace

MPPCClientSessionJitterBuf::MPPCClientSessionJitterBuf(BaseMediaSession* session, int64_t bufferUs)
    : MPPCClientSessionJitterBuf(session, bufferUs, MediaTimerScheduler::engine(),
                                 platform::systemTickSource()) {}

MPPCClientSessionJitterBuf::MPPCClientSessionJitterBuf(BaseMediaSession* session, int64_t bufferUs,
                                                       MediaTimerScheduler& scheduler,
                                                       platform::TickSource ticks)
    : session_(session),
      scheduler_(scheduler),
      ticks_(std::move(ticks)),
      bufferTime_(bufferUs),
      halfBufferTime_(bufferUs / 2),
      jitter_(new JitterInfo()) {}

// The scheduler was given a pointer to this object, so stop must cancel the timer before the
// members go. stop also flushes, which calls session_ when video is queued, so the session has to
// outlive this buffer.
MPPCClientSessionJitterBuf::~MPPCClientSessionJitterBuf() {
  stop();
  delete jitter_;
}

// Cut to 32 bits. Ages and tick lengths are unsigned differences, so they survive the wrap: 5 -
// 0xFFFFFFFB gives 10.
uint32_t MPPCClientSessionJitterBuf::nowMs() const { return static_cast<uint32_t>(ticks_()); }

int32_t MPPCClientSessionJitterBuf::sessionId() const {
  return session_ != nullptr ? session_->getChannelId() : -1;
}

// Returns true even when the timer is refused. pendingEnable_ then differs from enabled_, so the
// next input tries enable again.
bool MPPCClientSessionJitterBuf::start() {
  started_ = true;
  pendingEnable_ = true;
  enable();
  return true;
}

// One borrowed sink takes both media; type and value are ignored, and the sink is not deleted
// here.
int MPPCClientSessionJitterBuf::setSink(int /*type*/, int /*value*/, IFilter* sink) {
  sink_ = sink;
  return 0;
}

void* MPPCClientSessionJitterBuf::query() { return sink_ != nullptr ? sink_->query() : nullptr; }

// Only records the wish. The next audio or video frame reaching input carries it out, so until
// then the timer and queues stay as they are.
void MPPCClientSessionJitterBuf::setPendingEnable(bool on) {
  pendingEnable_ = on;
  if (on) {
    LOG_D("MPPCClientSessionJitterBuf::isPendingEnable true sessionId:%d", sessionId());
  } else {
    LOG_D("MPPCClientSessionJitterBuf::isPendingEnable false sessionId:%d", sessionId());
  }
}

// The limit serves drainVideoOnly twice: as a span in microseconds and, divided by the 20000 us
// tick, as a wait in ticks. Mode 0 thus waits 5 ticks, mode 1 waits 10 and the others 25. The
// buffer time given to the constructor is overwritten.
void MPPCClientSessionJitterBuf::setPlayerMode(int mode) {
  if (mode == 0) {
    fastPlayLimit_ = 100000;
    setBufferTimeMs(500);
  } else if (mode == 1) {
    fastPlayLimit_ = 200000;
    setBufferTimeMs(500);
  } else {
    fastPlayLimit_ = 500000;
    setBufferTimeMs(1000);
  }
  LOG_D("MPPCClientSessionJitterBuf set playerMode:%d", mode);
}

// Both values are microseconds: 500 ms gives 500000 and 250000. trimAudio cuts at the full value,
// while the once-a-second check in timeoutProcess uses the half.
void MPPCClientSessionJitterBuf::setBufferTimeMs(int64_t ms) {
  bufferTime_ = ms * 1000;
  halfBufferTime_ = bufferTime_ >> 1;
}

void MPPCClientSessionJitterBuf::stop() {
  pendingEnable_ = false;
  disable();
}

void MPPCClientSessionJitterBuf::enable() {
  // Enabling twice must not leave two timers driving the same play time.
  if (timerId_ != -1) scheduler_.cancelTimer(timerId_);
  timerId_ = scheduler_.scheduleTimer(this, nullptr, ACE_Time_Value(0, kTickIntervalUs), true);
  if (timerId_ < 0) {
    // Without a timer nothing would ever leave the queues: pass frames straight on instead.
    timerId_ = -1;
    LOG_E("MPPCClientSessionJitterBuf play-out timer refused, passing frames on sessionId:%d", sessionId());
    enabled_ = false;
    return;
  }
  // Starts the measurement here, so the first tick doesn't count the time spent disabled.
  lastTickMs_ = nowMs();
  enabled_ = true;
  LOG_D("MPPCClientSessionJitterBuf::isEnable true sessionId:%d", sessionId());
}

// Queued frames are discarded, not delivered. Positions and play time are kept, so a later enable
// carries on along the same time line.
void MPPCClientSessionJitterBuf::disable() {
  if (timerId_ != -1) {
    scheduler_.cancelTimer(timerId_);
    timerId_ = -1;
  }
  flush();
  enabled_ = false;
  LOG_D("MPPCClientSessionJitterBuf::isEnable false sessionId:%d", sessionId());
}

void MPPCClientSessionJitterBuf::flush() {
  audio_.clear();
  if (!video_.empty()) {
    // Dropped video breaks the decoding chain.
    if (session_ != nullptr) session_->requestIFrame();
    video_.clear();
    videoBytes_ = 0;
  }
}

int64_t MPPCClientSessionJitterBuf::stepUs(uint32_t ts, uint32_t& lastTs, uint32_t& lastStep,
                                           double usNumerator, double tickDenominator) {
  // A jump beyond kMaxStep (a sender restart, a lost burst) repeats the previous step instead.
  uint32_t step = ts - lastTs;
  // A late packet ends here too, because a negative difference wraps to a huge unsigned step; a
  // position therefore never moves back. With no earlier step to repeat, it stays where it is.
  if (step > kMaxStep) step = lastStep;
  lastTs = ts;
  lastStep = step;
  // A video step of 3000 gives 3000 * 100 / 9 = 33333 us, an audio step of 960 gives 960 * 1000 /
  // 48 = 20000 us. The fraction is cut off.
  return static_cast<int64_t>(step * usNumerator / tickDenominator);
}

int MPPCClientSessionJitterBuf::input(int kind, const uint8_t* data, uint32_t length, uint64_t timestamp) {
  if (kind != 0 && kind != 1) return 0;
  // Applies a change asked for by setPendingEnable before this frame is handled, so the frame
  // already follows the new mode.
  if (pendingEnable_ != enabled_) {
    if (pendingEnable_) {
      enable();
    } else {
      disable();
    }
  }
  const auto ts = static_cast<uint32_t>(timestamp);
  int64_t position = 0;
  if (kind == 1) {
    if (firstAudio_) {
      firstAudio_ = false;
      // The medium that starts second joins at the other's current position, not at 0, so both
      // share one time line from its first frame.
      audioPos_ = firstVideo_ ? 0 : videoPos_;
      lastAudioTs_ = ts;
      // Makes the next measured audio frame set a new jitter baseline.
      jitter_->baseOffset = JitterInfo::kNoBaseOffset;
      LOG_D("FirstAudio with auidoBaseTs:%lld videoBaseTs:%lld", static_cast<long long>(audioPos_),
            static_cast<long long>(videoPos_));
    } else {
      audioPos_ += stepUs(ts, lastAudioTs_, lastAudioStep_, 1000.0, 48);
      avSync();
    }
    // Read after avSync, so this frame carries the corrected position.
    position = audioPos_;
  } else {
    if (firstVideo_) {
      firstVideo_ = false;
      videoPos_ = firstAudio_ ? 0 : audioPos_;
      lastVideoTs_ = ts;
      LOG_D("FirstVideo with videoBaseTs:%lld auidoBaseTs:%lld", static_cast<long long>(videoPos_),
            static_cast<long long>(audioPos_));
    } else {
      videoPos_ += stepUs(ts, lastVideoTs_, lastVideoStep_, 100.0, 9);
      avSync();
    }
    position = videoPos_;
  }

  if (enabled_) {
    queuePacket(data, length, position, kind == 0);
  } else if (sink_ != nullptr) {
    // The sink gets the position, not the sender's timestamp, just as it does for queued frames.
    sink_->input(kind, data, length, static_cast<uint64_t>(position));
  } else {
    LOG_W("no sink");
  }
  return 0;
}

// Moves the lagging medium forward to the leading one, never back, so later positions can't fall
// below queued ones. Audio at 500000 and video at 350000 are 150000 apart, so both become 500000;
// a gap of exactly 100000 is left alone.
void MPPCClientSessionJitterBuf::avSync() {
  if (firstAudio_ || firstVideo_) return;
  const int64_t gap = std::llabs(audioPos_ - videoPos_);
  if (gap <= kAvSyncGapUs) return;
  const int64_t target = std::max(audioPos_, videoPos_);
  if (gap <= 2 * kAvSyncGapUs) {
    LOG_D("avSync targetTs:%lld auidoBaseTs:%lld videoBaseTs:%lld sessionId:%d gap:%lld",
          static_cast<long long>(target), static_cast<long long>(audioPos_),
          static_cast<long long>(videoPos_), sessionId(), static_cast<long long>(gap));
  } else {
    LOG_D("avSync targetTs:%lld auidoBaseTs:%lld videoBaseTs:%lld sessionId:%d gap:%lld",
          static_cast<long long>(target), static_cast<long long>(audioPos_),
          static_cast<long long>(videoPos_), sessionId(), static_cast<long long>(gap));
  }
  audioPos_ = target;
  videoPos_ = target;
}

void MPPCClientSessionJitterBuf::queuePacket(const uint8_t* data, uint32_t length, int64_t position,
                                             bool isVideo) {
  PacDataPtr frame;
  try {
    frame = std::make_shared<PacData>(data, length, position, isVideo);
  } catch (const std::bad_alloc&) {
    // Out of memory on the reactor: this frame is refused, never thrown over "cm.iothread".
    LOG_E("MPPCClientSessionJitterBuf %s frame of %u bytes not allocated, refused sessionId:%d",
          isVideo ? "video" : "audio", length, sessionId());
    return;
  }
  if (isVideo) {
    // Restarts the quiet time after which drainVideoOnly stops holding video back.
    ticksSinceVideo_ = 0;
  } else if (started_) {
    const ACE_Time_Value now = tickTimeValueFromMs(nowMs());
    const int64_t nowUs = static_cast<int64_t>(now.sec()) * 1000000 + now.usec();
    // Arrival time minus position is constant for a perfectly even stream. The first offset is the
    // baseline and the distance from it is the jitter: baseline 5000000 and offset 5012000 give
    // 12000 us.
    const int64_t offset = nowUs - position;
    if (jitter_->baseOffset == JitterInfo::kNoBaseOffset) jitter_->baseOffset = offset;
    const int64_t jitter = std::llabs(offset - jitter_->baseOffset);
    jitter_->lastJitter = jitter;
    jitter_->maxjitter = std::max(jitter_->maxjitter, jitter);
    jitter_->minjitter = std::min(jitter_->minjitter, jitter);
    jitter_->sum += static_cast<uint64_t>(jitter);
    jitter_->count += 1;
    jitter_->lastTimestamp = position;
    // Running average that moves a sixteenth of the way to each new value: from 0, a jitter of
    // 16000 gives 1000.
    jitter_->fJitter += (static_cast<double>(jitter) - jitter_->fJitter) / 16;
  }

  if (isVideo) {
    if (!video_.empty() && position < video_.back()->timestamp()) {
      LOG_W(
          "MPTSJitterBuffer::video ts overrow cur ts:%lld lastTs:%lld drop all  video data now sessionId:%d",
          static_cast<long long>(position), static_cast<long long>(video_.back()->timestamp()), sessionId());
      // The queued frames stay in the queue but move to time 0, below any positive play time, so
      // they come due ahead of the new frame.
      for (auto& v : video_) v->setTimestamp(0);
    }
    frame->setArrivalMs(nowMs());
    // The size is needed before the next line moves the frame away.
    videoBytes_ += frame->size();
    video_.push_back(std::move(frame));
    drainVideoByArrival();
  } else {
    if (!audio_.empty() && position < audio_.back()->timestamp()) {
      LOG_W("MPTSJitterBuffer::audio ts overrow cur ts:%lld lastTs:%lld drop all data  now sessionId:%d",
            static_cast<long long>(position), static_cast<long long>(audio_.back()->timestamp()),
            sessionId());
      audio_.clear();
      for (auto& v : video_) v->setTimestamp(0);
    }
    audio_.push_back(std::move(frame));
  }
  trimAudio();
}

// The queue must not be empty, since the front is read before the loop; both callers check this.
// The limit is inclusive: with frames at 0, 20000, 40000 and 60000 and a span of 40000, three go
// and the play time becomes 60000. maxTs then also covers that first kept frame. If nothing is
// kept, the play time is unchanged.
int MPPCClientSessionJitterBuf::removeAudioUpTo(int64_t span, int64_t* minTs, int64_t* maxTs) {
  const int64_t limit = audio_.front()->timestamp() + span;
  *minTs = audio_.front()->timestamp();
  *maxTs = *minTs;
  int removed = 0;
  while (!audio_.empty()) {
    const int64_t ts = audio_.front()->timestamp();
    *minTs = std::min(*minTs, ts);
    *maxTs = std::max(*maxTs, ts);
    if (ts > limit) {
      playTs_ = ts;
      break;
    }
    audio_.pop_front();
    ++removed;
  }
  return removed;
}

// Hard limit on queued audio, run after each queued frame of either medium. With a 500000 us
// buffer and frames from 0 to 500000, those up to 100000 go.
void MPPCClientSessionJitterBuf::trimAudio() {
  if (audio_.empty()) return;
  const int64_t span = audio_.back()->timestamp() - audio_.front()->timestamp();
  if (span < bufferTime_) return;
  int64_t minTs = 0;
  int64_t maxTs = 0;
  const int removed = removeAudioUpTo(kTrimSpanUs, &minTs, &maxTs);
  LOG_W("drop audio num %d mints %lld maxts %lld bufferDuation:%lld sessionId:%d", removed,
        static_cast<long long>(minTs), static_cast<long long>(maxTs), static_cast<long long>(span),
        sessionId());
}

void MPPCClientSessionJitterBuf::dropAudio() {
  // A lone frame is kept; removing it would leave nothing to play.
  if (audio_.size() < 2) return;
  const int64_t span = audio_.back()->timestamp() - audio_.front()->timestamp();
  const int64_t dropLength = span <= 1000000 ? 40000 : 80000;
  int64_t minTs = 0;
  int64_t maxTs = 0;
  const int removed = removeAudioUpTo(dropLength, &minTs, &maxTs);
  LOG_W("drop audio num %d mints %lld maxts %lld bufferDuation:%lld sessionId:%d", removed,
        static_cast<long long>(minTs), static_cast<long long>(maxTs), static_cast<long long>(span),
        sessionId());
}

void MPPCClientSessionJitterBuf::toSink(const PacData& frame) {
  if (sink_ != nullptr) {
    sink_->input(frame.isVideo() ? 0 : 1, frame.data(), frame.size(),
                 static_cast<uint64_t>(frame.timestamp()));
  }
}

// The queue must not be empty. Taking single frames out only through here keeps videoBytes_ equal
// to what is queued.
PacDataPtr MPPCClientSessionJitterBuf::popVideo() {
  PacDataPtr frame = std::move(video_.front());
  video_.pop_front();
  videoBytes_ -= frame->size();
  return frame;
}

void MPPCClientSessionJitterBuf::drainVideoByArrival() {
  const uint32_t now = nowMs();
  int released = 0;
  while (!video_.empty()) {
    const PacData& front = *video_.front();
    const uint32_t age = now - front.arrivalMs();
    // The newest frame is no further along than the oldest, so waiting for the play time would not
    // space them out.
    const bool stalled = video_.size() >= 2 && video_.back()->timestamp() <= front.timestamp();
    // The front stays only while all bounds hold. A single frame above the byte bound therefore
    // leaves at once, even from an otherwise empty queue.
    if (video_.size() <= kMaxQueuedVideo && videoBytes_ <= kMaxQueuedVideoBytes && age <= kMaxVideoAgeMs &&
        !(stalled && age >= kStalledVideoMs)) {
      break;
    }
    toSink(*popVideo());
    ++released;
  }
  if (released > 0 && !videoByArrival_) {
    LOG_W(
        "MPPCClientSessionJitterBuf video positions stall or exceed the bounds, releasing by arrival "
        "sessionId:%d",
        sessionId());
  }
  // The spell, and with it the silence of the warning, ends with the first call that releases
  // nothing and finds the queue empty.
  videoByArrival_ = released > 0 || (videoByArrival_ && !video_.empty());
}

void MPPCClientSessionJitterBuf::drainVideoOnly(int64_t tickUs) {
  if (video_.empty()) return;
  const int64_t span = video_.back()->timestamp() - video_.front()->timestamp();
  // Holds video until enough is queued or none has arrived for the matching number of ticks, which
  // lets the tail of a stopped stream out.
  if (span <= fastPlayLimit_ && ticksSinceVideo_ < fastPlayLimit_ / kTickIntervalUs) return;
  // Releases one tick's worth, measured from the oldest frame: with a tick of 20000, frames at 0
  // and 16667 go and 33333 stays.
  const int64_t limit = video_.front()->timestamp() + tickUs;
  while (!video_.empty() && video_.front()->timestamp() < limit) {
    PacDataPtr frame = popVideo();
    if (sink_ != nullptr) {
      toSink(*frame);
    } else {
      LOG_W("no sink");
    }
  }
}

int MPPCClientSessionJitterBuf::handle_timeout(const ACE_Time_Value& /*current*/, const void* /*arg*/) {
  // The tick count is read as unsigned milliseconds, so its 32-bit wrap gives a normal tick length.
  const uint32_t now = nowMs();
  // The measured length replaces the nominal 20 ms, so a tick that comes 35 ms after the last one
  // moves the play time by 35000 us.
  tickLengthUs_ = static_cast<int64_t>(static_cast<uint32_t>(now - lastTickMs_)) * 1000;
  lastTickMs_ = now;
  ++ticksSinceVideo_;
  timeoutProcess(tickLengthUs_);
  return 0;
}

void MPPCClientSessionJitterBuf::timeoutProcess(int64_t tickUs) {
  ++oneSecondTicks_;
  drainVideoByArrival();
  if (audio_.empty()) {
    drainVideoOnly(tickUs);
    playTs_ += tickUs;
    return;
  }
  playTs_ += tickUs;
  const int64_t firstAudio = audio_.front()->timestamp();
  // Caps the play time at one tick past the oldest audio, so audio that returns after a gap isn't
  // released in a burst. Oldest audio at 100000, tick 20000 and play time 180000 give 120000. A
  // play time behind the audio is not raised; it has to catch up.
  if (firstAudio + tickUs < playTs_) {
    LOG_D("adjust playTs from %lld to %lld", static_cast<long long>(playTs_),
          static_cast<long long>(firstAudio + tickUs));
    playTs_ = firstAudio + tickUs;
  }

  std::vector<PacDataPtr> out;
  while (!audio_.empty() && audio_.front()->timestamp() < playTs_) {
    out.push_back(std::move(audio_.front()));
    audio_.pop_front();
  }
  while (!video_.empty() && video_.front()->timestamp() < playTs_) out.push_back(popVideo());
  // Audio went in first, so a stable sort keeps audio before video at equal positions.
  std::stable_sort(out.begin(), out.end(),
                   [](const PacDataPtr& a, const PacDataPtr& b) { return a->timestamp() < b->timestamp(); });
  for (const auto& frame : out) toSink(*frame);

  // Ticks without queued audio return earlier but are still counted, so an overdue report comes
  // with the next tick that finds audio.
  if (!started_ || oneSecondTicks_ < kTicksPerSecond) return;
  oneSecondTicks_ = 0;
  if (audio_.empty()) {
    LOG_T(
        "MPTSJitterBuffer::timeoutProcess bufferedAudioPackList empty jitterInfo:%s videoBaseTs:%lld "
        "auidoBaseTs:%lld sessionId:%d",
        jitter_->text().c_str(), static_cast<long long>(videoPos_), static_cast<long long>(audioPos_),
        sessionId());
  } else {
    const int64_t span = audio_.back()->timestamp() - audio_.front()->timestamp();
    if (jitter_->count != 0) jitter_->avgJitter = static_cast<double>(jitter_->sum) / jitter_->count;
    // Counts seconds in a row in which the queue holds more than the jitter needs. With a maximum
    // jitter of 60000 and half the buffer at 250000, a span of 260000 counts. The fifth such
    // second drops audio, and so does each one after it until a second fails the test.
    if (span >= 2 * jitter_->maxjitter && span >= halfBufferTime_) {
      jitter_->fastPlayLimit += 1;
    } else {
      jitter_->fastPlayLimit = 0;
    }
    if (span > halfBufferTime_ && jitter_->fastPlayLimit >= 5) {
      LOG_T(
          "MPTSJitterBuffer::timeoutProcess should do drop now bufferedAudioPackList size:%d "
          "bufferDuation:%lld "
          "jitterInfo:%s videoBaseTs:%lld auidoBaseTs:%lld sessionId:%d",
          static_cast<int>(audio_.size()), static_cast<long long>(span), jitter_->text().c_str(),
          static_cast<long long>(videoPos_), static_cast<long long>(audioPos_), sessionId());
      dropAudio();
    } else {
      LOG_T(
          "MPTSJitterBuffer::timeoutProcess bufferedAudioPackList size:%d bufferDuation:%lld jitterInfo:%s "
          "videoBaseTs:%lld auidoBaseTs:%lld sessionId:%d",
          static_cast<int>(audio_.size()), static_cast<long long>(span), jitter_->text().c_str(),
          static_cast<long long>(videoPos_), static_cast<long long>(audioPos_), sessionId());
    }
  }
  // Only the figures of the past second restart; the baseline and the running average carry on.
  jitter_->maxjitter = 0;
  jitter_->minjitter = 0xFFFFFFFFLL;
  jitter_->avgJitter = 0;
  jitter_->sum = 0;
  jitter_->count = 0;
}
