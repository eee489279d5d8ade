// The media-engine layer's set-up: a media session started directly by player id,
// without a call, a control session or a player channel of its own.
#include <string>

#include "common/logger.h"
#include "core/media/common/base_media_session.h"
#include "core/media/common/media_session_factory.h"
#include "core/ovixcast/mp_agent.h"
#include "core/ovixcast2/cast2_channel_answer.h"
#include "core/ovixcast2/video_media_info.h"
#include "interface/interface/ovix_media_start_params.h"
#include "interface/jni/ovix_cast_player_channel_factory.h"

namespace {

// The host's address fields need not end inside their 64 bytes.
template <size_t N>
std::string boundedText(const char (&field)[N]) {
  size_t len = 0;
  while (len < N && field[len] != '\0') ++len;
  return std::string(field, len);
}

// What both sides of the media-engine set-up share.
void fillCommon(Cast2ChannelAnswer* record, const OvixMediaStartParams& params) {
  record->v_stream_param = params.videoSsrc;
  record->vcodec = params.videoCodec;
  record->vtran_type = params.videoTransportType;
  record->v_tran_ft = params.videoTransportFlags;
  record->a_stream_param = params.audioSsrc;
  record->acodec = params.audioCodec;
  record->atran_type = params.audioTransportType;
  record->a_tran_ft = params.audioTransportFlags;
}

}  // namespace

int MPAgent::startMedia(int32_t playerId, const OvixMediaStartParams& params) {
  Cast2ChannelAnswer local;
  fillCommon(&local, params);
  local.vport = params.videoPort;
  local.aport = params.audioPort;
  local.mport = 0;

  VideoMediaInfo offered;
  offered.init(params.frameRate, params.frameRate, params.bitRate, params.videoCodec, 1920, 1080);
  Cast2ChannelAnswer remote;
  fillCommon(&remote, params);
  remote.player_mode = 0;
  remote.v_media = &offered;
  remote.v_media_count = 1;

  BaseMediaSession* session = factory_ != nullptr ? factory_->create(playerId, nullptr, nullptr) : nullptr;
  if (session == nullptr) {
    LOG_E("mediaSession create failed channelID:%d", playerId);
    return -14;
  }
  session->setUserInfo(0, "rv1126", "0.0.0.0", "", "", 0);
  const std::string localVideoAddr = boundedText(params.localVideoAddr);
  const std::string secondAddr = boundedText(params.secondAddr);
  if (session->dispatchSetup(&local, &remote, localVideoAddr.c_str(), secondAddr.c_str()) != 0) {
    // A player the set-up opened would otherwise stay open in the application forever.
    OvixCastPlayerChannelFactory::release(session->detachPlayerChannel());
    LOG_E("mediaSession dispatchSetup failed channelID:%d", playerId);
    delete session;
    delete[] local.v_media;
    return -14;
  }
  LOG_I(
      "startMedia:setup dispatchSetup channel: %d, local.audio_port:%d, local.video_port:%d vtran_ssrc:0x%x "
      "atran_ssrc:0x%x",
      playerId, local.aport, local.vport, static_cast<unsigned>(params.videoSsrc),
      static_cast<unsigned>(params.audioSsrc));
  m_sesssions[static_cast<uint32_t>(playerId)] = session;
  // The negotiated format the set-up left in the local record is ours to free.
  delete[] local.v_media;
  return 0;
}
