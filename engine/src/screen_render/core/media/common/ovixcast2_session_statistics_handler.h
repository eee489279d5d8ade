#pragma once
#include <ace/Event_Handler.h>

#include <cstdint>

class BaseMediaSessionListener;
class JNIPlayerChannel;
class MediaStatistics;

// What the 1 s statistics timer calls: the media session's tick work.
class MediaStatisticsReporter {
 public:
  virtual ~MediaStatisticsReporter() = default;
  virtual void reportStatistics() = 0;
};

// The repeating 1 s statistics timer of a media session on "cm.iothread".
class OvixCast2SessionStatisticsHandler : public ACE_Event_Handler {
 public:
  explicit OvixCast2SessionStatisticsHandler(MediaStatisticsReporter* session) : session_(session) {}
  int handle_timeout(const ACE_Time_Value& /*current*/, const void* /*arg*/) override {
    if (session_ != nullptr) session_->reportStatistics();
    return 0;  // the timer stays
  }

 private:
  MediaStatisticsReporter* session_;
};

// One statistics tick: closes the round of each medium the session has (null: no socket
// for it, reported absent), then hands both records to the player channel and the
// listener, each when present.
void reportMediaStatistics(int32_t sessionId, MediaStatistics* video, MediaStatistics* audio,
                           JNIPlayerChannel* channel, BaseMediaSessionListener* listener);
