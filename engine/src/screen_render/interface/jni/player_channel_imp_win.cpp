/*
 * Turns the events of one media session into calls on the application's callback table, with the
 * session's player id as first argument. open() must come first: it takes that id from the session
 * info, and until then events would carry -1. The table is fetched again for each event that needs
 * it, and a missing table or slot means the event is dropped or gets a default answer. Media
 * offers are answered here with a fixed choice, without asking the application.
 */
#include "interface/jni/player_channel_imp_win.h"

#include <cstring>

#include "common/logger.h"
#include "core/media/common/media_session_user_info.h"
#include "interface/interface/ovix_cast_context.h"
#include "shared_base/field_text.h"

namespace {

const OvixCastCallbacks* table() { return OvixCastContext::instance().callbacks(); }

// Copies what fits (never half a character) and always leaves a NUL inside the field.
template <size_t N, size_t M>
void copyText(char (&field)[N], const char (&text)[M]) {
  // strnlen stops at M, so a source array filled to its last byte without a NUL is not read past
  // its end.
  ovix_base::copyFieldText(field, N, text, strnlen(text, M));
}

}  // namespace

void PlayerChannelImpWin::onMediaFrame(const uint8_t* data, uint32_t length, uint64_t ptsUs, int kind) {
  const OvixCastCallbacks* cb = table();
  if (cb == nullptr) return;
  // Kind 0 is video and 1 is audio; a frame of another kind is dropped without a log line.
  if (kind == 0) {
    if (cb->onVideoFrame != nullptr) cb->onVideoFrame(playerId_, data, length, ptsUs);
  } else if (kind == 1) {
    if (cb->onAudioFrame != nullptr) cb->onAudioFrame(playerId_, data, length, ptsUs);
  }
}

int PlayerChannelImpWin::notifyAudioTrackCodecInfo(int trackId, int sampleRate, int channelNum,
                                                   int channelLayOut, int bitDep, int codecType) {
  LOG_D(
      "notifyAudioTrackCodecInfo trackId:%d sampleRate:%d channelNum:%d channelLayOut:%d bitDep:%d "
      "codecType:%d",
      trackId, sampleRate, channelNum, channelLayOut, bitDep, codecType);
  return 0;
}

void PlayerChannelImpWin::onChannelControl(int /*type*/, int* /*value*/) {}

void PlayerChannelImpWin::onCursorPosition(int x, int y) {
  const OvixCastCallbacks* cb = table();
  if (cb == nullptr || cb->onCursorPosition == nullptr) return;
  cb->onCursorPosition(playerId_, static_cast<uint16_t>(x), static_cast<uint16_t>(y));
}

void PlayerChannelImpWin::onCursorShape(const uint8_t* data, uint32_t length) {
  const OvixCastCallbacks* cb = table();
  if (cb == nullptr || cb->onCursorShape == nullptr) return;
  cb->onCursorShape(playerId_, data, length);
}

void PlayerChannelImpWin::onCursorHide() {
  const OvixCastCallbacks* cb = table();
  if (cb == nullptr || cb->onCursorHide == nullptr) return;
  cb->onCursorHide(playerId_);
}

// Answers the first negotiation and a later one alike: size, frame rate and bit rate are taken as
// offered, while the codec is set to 1 whatever the sender named. Both pointers are used
// unchecked, so callers test them for null first.
void PlayerChannelImpWin::chooseOffer(const OvixCastMediaInfo* offered, OvixCastMediaInfo* chosen) {
  chosen->width = offered->width;
  chosen->height = offered->height;
  chosen->frameRate = offered->frameRate;
  chosen->bitRate = offered->bitRate;
  chosen->codec = 1;
}

void PlayerChannelImpWin::negotiateMedia(const OvixCastMediaInfo* offered, OvixCastMediaInfo* chosen,
                                         const int* deviceType) {
  if (offered == nullptr || chosen == nullptr) return;
  // The device type is only logged, a missing one as 0; it plays no part in the choice.
  LOG_I("negotiation userInfo device type: %d", deviceType != nullptr ? *deviceType : 0);
  LOG_I("try to negotiate framerate: %d bitrate: %d w: %d h: %d, codec: 0x%x", offered->frameRate,
        offered->bitRate, offered->width, offered->height, static_cast<unsigned>(offered->codec));
  chooseOffer(offered, chosen);
}

int PlayerChannelImpWin::notifyCurrentMedia(const OvixCastMediaInfoList* list) {
  if (list == nullptr) return 0;
  const OvixCastMediaInfo& m = list->entries[0];
  LOG_I("notify current framerate: %d bitrate: %d w: %d h: %d, codec: 0x%x", m.frameRate, m.bitRate, m.width,
        m.height, static_cast<unsigned>(m.codec));
  return 0;
}

// An application with the slot decides alone, and its return value goes back unchanged. Otherwise
// the limit of 15 applies: a loss count of 15 still gives 0, 16 gives 1.
int PlayerChannelImpWin::onHeartbeatTimeout(int lossCount) {
  LOG_D("heartbeat timout event happened,heartbeat loss count %d", lossCount);
  const OvixCastCallbacks* cb = table();
  if (cb != nullptr && cb->onHeartbeatTimeout != nullptr) {
    return cb->onHeartbeatTimeout(playerId_, static_cast<uint32_t>(lossCount));
  }
  return lossCount > kDefaultHeartbeatLossLimit ? 1 : 0;
}

void PlayerChannelImpWin::onCancelTimeoutWarning() {
  LOG_D("cancel timeout warning");
  const OvixCastCallbacks* cb = table();
  if (cb == nullptr || cb->onCancelTimeoutWarning == nullptr) return;
  cb->onCancelTimeoutWarning(playerId_);
}

void* PlayerChannelImpWin::getPlayerContext() {
  const OvixCastCallbacks* cb = table();
  if (cb == nullptr || cb->getPlayerContext == nullptr) return nullptr;
  return cb->getPlayerContext(playerId_);
}

void PlayerChannelImpWin::OnSenderReConnect(Cast2ChannelAnswer* /*local*/, MediaSessionUserInfo* /*info*/) {
  LOG_I("OnSenderReConnect");
}

void PlayerChannelImpWin::onMediaStatistics(const OvixCastMediaStatistics* video,
                                            const OvixCastMediaStatistics* audio) {
  // Both records must be there; with one of them null, neither is logged or passed on.
  if (video == nullptr || audio == nullptr) return;
  // The absent mark only silences the log line; a record so marked is still copied and handed
  // over, mark included.
  if (video->absent == 0) {
    LOG_I("onMediaStatistics v_kbps_round:%f,v_lostrate_round:%f v_kbps:%f,v_lostrate:%f", video->kbpsRound,
          video->lostRateRound, video->kbps, video->lostRate);
  }
  if (audio->absent == 0) {
    LOG_I("onMediaStatistics a_kbps_round:%f,a_lostrate_round:%f a_kbps:%f,a_lostrate:%f", audio->kbpsRound,
          audio->lostRateRound, audio->kbps, audio->lostRate);
  }
  const OvixCastCallbacks* cb = table();
  if (cb == nullptr || cb->onMediaStatistics == nullptr) return;
  // The application gets copies, so nothing it does can reach the session's own records.
  const OvixCastMediaStatistics videoCopy = *video;
  const OvixCastMediaStatistics audioCopy = *audio;
  cb->onMediaStatistics(playerId_, &videoCopy, &audioCopy);
}

void PlayerChannelImpWin::onReMediaNegotiation(const OvixCastMediaInfo* offered, OvixCastMediaInfo* chosen) {
  if (offered == nullptr || chosen == nullptr) return;
  LOG_I("onReMediaNegotiation framerate: %d bitrate: %d w: %d h: %d, codec: 0x%x", offered->frameRate,
        offered->bitRate, offered->width, offered->height, static_cast<unsigned>(offered->codec));
  chooseOffer(offered, chosen);
}

bool PlayerChannelImpWin::open(Cast2ChannelAnswer* /*local*/, const MediaSessionUserInfo* info) {
  if (info == nullptr) return false;
  // Stored before the application is asked, so a close() after a refused open still names this
  // session.
  playerId_ = info->playerId;
  OvixCastSessionInfo sessionInfo;
  // Zeroing first keeps stray stack bytes out of the parts that the text copies leave unwritten.
  std::memset(&sessionInfo, 0, sizeof(sessionInfo));
  copyText(sessionInfo.senderIp, info->senderIp);
  copyText(sessionInfo.senderName, info->senderName);
  copyText(sessionInfo.senderMac, info->senderMac);
  copyText(sessionInfo.extraInfo, info->extInfo);
  const OvixCastCallbacks* cb = table();
  if (cb == nullptr || cb->onSessionOpen == nullptr) return false;
  return cb->onSessionOpen(playerId_, &sessionInfo);
}

// Keeps no mark that the session is closed, so a second call would report onSessionClose again.
void PlayerChannelImpWin::close() {
  const OvixCastCallbacks* cb = table();
  if (cb == nullptr || cb->onSessionClose == nullptr) return;
  cb->onSessionClose(playerId_);
}
