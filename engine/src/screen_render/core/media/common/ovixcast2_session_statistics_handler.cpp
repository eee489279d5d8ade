/*
 * Runs one statistics tick: fill writes each present medium's figures into a local record, and
 * both records go to the channel first and then to the listener.
 */
#include "core/media/common/ovixcast2_session_statistics_handler.h"

#include "common/logger.h"
#include "core/media/common/base_media_session_listener.h"
#include "core/media/common/media_statistics.h"
#include "interface/jni/jni_player_channel.h"

void reportMediaStatistics(int32_t sessionId, MediaStatistics* video, MediaStatistics* audio,
                           JNIPlayerChannel* channel, BaseMediaSessionListener* listener) {
  // Value-initialised, so a medium marked absent hands over defined figures.
  OvixCastMediaStatistics v{};
  OvixCastMediaStatistics a{};
  if (video != nullptr) {
    video->fill(&v);
    LOG_T(
        "MPPCClientMediaSession::sessionID:%d Statistics v_kbps_round:%f,v_lostrate_round:%f "
        "v_kbps:%f,v_lostrate:%f",
        sessionId, v.kbpsRound, v.lostRateRound, v.kbps, v.lostRate);
  } else {
    v.absent = 1;
  }
  if (audio != nullptr) {
    audio->fill(&a);
    LOG_T(
        "MPPCClientMediaSession::sessionID:%d Statistics a_kbps_round:%f,a_lostrate_round:%f "
        "a_kbps:%f,a_lostrate:%f",
        sessionId, a.kbpsRound, a.lostRateRound, a.kbps, a.lostRate);
  } else {
    a.absent = 1;
  }
  // Both records live on this stack frame, so the pointers are valid only until these calls
  // return.
  if (channel != nullptr) channel->onMediaStatistics(&v, &a);
  if (listener != nullptr) listener->onMediaStatistics(&v, &a);
}
