#pragma once
#include "ovixcast.h"

// A media session's reports back to the call side.
class BaseMediaSessionListener {
 public:
  virtual ~BaseMediaSessionListener() = default;
  // The session's media stopped.
  virtual void onMediaSessionStatusNOK() = 0;
  // The decoder side wants a key frame.
  virtual void onRequestIFrame() = 0;
  // Once per statistics tick.
  virtual void onMediaStatistics(const OvixCastMediaStatistics* video,
                                 const OvixCastMediaStatistics* audio) = 0;
};
