/*
 * Turns a media session's reports into actions on its call: a stopped session hangs the call up
 * through the registry, a key-frame request becomes a call update, and loss fractions become a
 * media status in whole percent. State kept between reports thins them out: requests by the time
 * of the last one, statistics by the last audio percentage.
 */
#include "core/ovixcast/prenda_ctrl_session.h"

#include "common/logger.h"
#include "core/ovixcast/call_manager.h"

namespace cm {

namespace {
constexpr int32_t kCtrlIFrameRequest = 2;
}  // namespace

// The spacing clock starts at construction, so a key-frame request in the first three seconds is
// dropped. ticks_ must stay declared before lastIFrameRequest_, whose initializer calls it.
PrendaCtrlSession::PrendaCtrlSession(std::shared_ptr<OvixCast2Call> call, CallManager* registry,
                                     platform::TickSource ticks)
    : gen2Call_(std::move(call)),
      registry_(registry),
      ticks_(std::move(ticks)),
      lastIFrameRequest_(ticks_()) {}

void PrendaCtrlSession::onMediaSessionStatusNOK() {
  const int32_t channelId = gen2Call_ ? gen2Call_->getChannelId() : 0;
  LOG_W("PrendaCtrlSession onMediaSessionStatusNOK session id:%d", channelId);
  if (registry_ == nullptr) {
    LOG_E("no call registry to hang up channel:%d", channelId);
    return;
  }
  registry_->hangupCall(channelId);
}

void PrendaCtrlSession::onRequestIFrame() {
  const uint64_t now = ticks_();
  // Whole seconds, so 2.9 s after the last request is still too early.
  if ((now - lastIFrameRequest_) / 1000 < kIFrameSpacingMs / 1000) return;
  if (gen2Call_) gen2Call_->update(kCtrlIFrameRequest, 0);
  lastIFrameRequest_ = now;
}

// Adding 0.5 before truncation rounds: 0.126 becomes 13.1 and answers 13.
uint16_t PrendaCtrlSession::lossPercent(float fraction) {
  const float scaled = fraction * 100.0f + 0.5f;
  // Out-of-range or NaN values would make the conversion undefined.
  if (!(scaled >= 0.0f)) return 0;
  if (scaled >= 65535.0f) return 65535;
  return static_cast<uint16_t>(scaled);
}

void PrendaCtrlSession::onMediaStatistics(const OvixCastMediaStatistics* video,
                                          const OvixCastMediaStatistics* audio) {
  if (!gen2Call_ || video == nullptr || audio == nullptr) return;
  const uint16_t audioLoss = lossPercent(audio->lostRateRound);
  const uint16_t videoLoss = lossPercent(video->lostRateRound);
  if (audioLoss != lastAudioLoss_) {
    LOG_I("onMediaStatistics a_lostrate = %u", static_cast<unsigned>(audioLoss));
    gen2Call_->media_status(audioLoss, videoLoss);
  }
  lastAudioLoss_ = audioLoss;
  lastVideoLoss_ = videoLoss;
}

}  // namespace cm
