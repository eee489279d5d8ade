#pragma once
#include <cstdint>
#include <memory>

#include "core/media/common/base_media_session_listener.h"
#include "core/ovixcast2/ovixcast2_call.h"
#include "platform/tick_count.h"

namespace cm {

class CallManager;

// Carries a media session's reports back to its second-generation call.
class PrendaCtrlSession : public BaseMediaSessionListener {
 public:
  // Key-frame requests to the sender are at least this far apart.
  static constexpr uint64_t kIFrameSpacingMs = 3000;

  PrendaCtrlSession(std::shared_ptr<OvixCast2Call> call, CallManager* registry, platform::TickSource ticks);

  // Hangs the call up; the registry's end of call deletes this object, so nothing runs after that.
  void onMediaSessionStatusNOK() override;
  void onRequestIFrame() override;
  void onMediaStatistics(const OvixCastMediaStatistics* video, const OvixCastMediaStatistics* audio) override;

  // A loss fraction as a whole percentage, rounded.
  static uint16_t lossPercent(float fraction);

 private:
  std::shared_ptr<OvixCast2Call> gen2Call_;
  CallManager* registry_;
  platform::TickSource ticks_;
  uint64_t lastIFrameRequest_;
  uint16_t lastAudioLoss_ = 0;
  uint16_t lastVideoLoss_ = 0;
};

}  // namespace cm
