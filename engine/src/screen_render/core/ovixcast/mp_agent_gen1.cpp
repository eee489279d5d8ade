// The media path of first-generation calls. No media session speaks the first-generation
// set-up, so set-ups are refused; the other operations act on the sessions that exist.
#include "common/logger.h"
#include "core/media/common/base_media_session.h"
#include "core/ovixcast/call.h"
#include "core/ovixcast/media_desp.h"
#include "core/ovixcast/mp_agent.h"
#include "core/ovixcast/user_info.h"
#include "interface/interface/cm_context.h"

namespace {

constexpr uint32_t kUnsetSize = 0xFFFFFFFF;  // -1 in a description's width and height

}  // namespace

// Null is ignored here because openChannel passes its media on unchecked. After the two early
// exits, the audio and video parts are logged independently, each only when its codecType is not
// 0: a description with audio codec 0 and a video codec logs the type and the video line.
void MPAgent::dumpMediaDesp(const MediaDesp* media) {
  if (media == nullptr) return;
  if (media->type == MediaDesp::kTypeInvalid) {
    LOG_E("incalid MediaDesp");
    return;
  }
  // A URL description is read through its own accessors, so it returns before the audio and video
  // records are looked at.
  if (media->type == MediaDesp::kTypeUrl) {
    LOG_I("type:%s,path:%s,ctrlInfo:0X%x,pos:%d", "AIRPLAY_URL", media->path().c_str(), media->ctrlInfo(),
          static_cast<int>(media->pos()));
    return;
  }
  LOG_I("media type:%d", static_cast<int>(media->type));
  const AudioDesp& a = media->audioDesp;
  if (a.codecType != 0) {
    LOG_I(
        "audioDesp:codecType:%d,streamDir:%d,payloadType:%d,bitRate:%d,sampleRate:%d,channels:%d,bitdepth:%d "
        "ipinfo:(0x%x:%d)",
        static_cast<int>(a.codecType), static_cast<int>(a.streamDir), static_cast<int>(a.payloadType),
        static_cast<int>(a.bitRate), static_cast<int>(a.sampleRate), static_cast<int>(a.channels),
        static_cast<int>(a.bitdepth), media->audioIp.ip, static_cast<int>(media->audioIp.port));
  }
  const VideoDesp& v = media->videoDesp;
  if (v.codecType != 0) {
    LOG_I(
        "videoDesp:codecType:%d,streamDir:%d,payloadType:%d,width:%d,height:%d,frameRate:%d,bitRate:%d "
        "ipinfo:(0x%x:%d)",
        static_cast<int>(v.codecType), static_cast<int>(v.streamDir), static_cast<int>(v.payloadType),
        static_cast<int>(v.width), static_cast<int>(v.height), static_cast<int>(v.frameRate),
        static_cast<int>(v.bitRate), media->videoIp.ip, static_cast<int>(media->videoIp.port));
  }
}

// The checks run from cheap to final: missing arguments answer -14, a full table -15, and what
// passes both is still refused with an error code. Nothing is written to local and no session is
// added, so the caller has nothing to undo.
int MPAgent::setupChannel(std::shared_ptr<cm::Call> call, const MediaDesp* remote, MediaDesp* local,
                          const UserInfo* host) {
  if (!call || remote == nullptr || local == nullptr || host == nullptr) {
    LOG_E("setup channel without call or records");
    return -14;
  }
  const uint32_t channelId = call->getChannelId();
  LOG_I("setup channel: %d", static_cast<int>(channelId));
  dumpMediaDesp(remote);
  // An empty source or an answer of 0 means no limit. With a limit of 4, the fourth existing
  // session makes the next set-up fail, while three let it through.
  const int32_t limit = maxSessions_ ? maxSessions_() : 0;
  if (limit != 0 && m_sesssions.size() >= static_cast<size_t>(limit)) {
    LOG_E("m_sesssions size:%d channel:%d", static_cast<int>(m_sesssions.size()),
          static_cast<int>(channelId));
    return -15;
  }
  // Refused before any port is taken: the media sessions have no first-generation set-up.
  LOG_E("mediaSession dispatchSetup failed channelID:%d", static_cast<int>(channelId));
  // The fallback keeps a refusal from being reported as 0, which callers take for success.
  const int32_t lastError = CmContext::instance().lastError();
  return lastError != 0 ? lastError : -14;
}

// Only looks the session up; media is used for the log alone and may be null. A null call is
// looked up as channel 0.
int MPAgent::openChannel(std::shared_ptr<cm::Call> call, const MediaDesp* media) {
  const uint32_t channelId = call ? call->getChannelId() : 0;
  LOG_I("open channel: %d", static_cast<int>(channelId));
  dumpMediaDesp(media);
  if (m_sesssions.find(channelId) == m_sesssions.end()) {
    LOG_E("open channel failed can not find media session %d", static_cast<int>(channelId));
    return -1;
  }
  // A media session opens its streams in its own set-up.
  return 0;
}

int MPAgent::modifyChannel(std::shared_ptr<cm::Call> call, const MediaDesp* media) {
  const uint32_t channelId = call ? call->getChannelId() : 0;
  LOG_I("modify channel: %d", static_cast<int>(channelId));
  auto it = m_sesssions.find(channelId);
  if (it == m_sesssions.end() || media == nullptr) {
    LOG_W("modifyChannel failed can not find media session %d", static_cast<int>(channelId));
    return 0;
  }
  const VideoDesp& video = media->videoDesp;
  // Both sizes must agree before anything is sent: 0xFFFFFFFF by 0xFFFFFFFF dispatches (0, 0), and
  // 0 by 0 dispatches (1, 0). An ordinary size such as 1920 by 1080, or a mix such as 0 by 1080,
  // leaves the session as it is.
  if (video.width == kUnsetSize && video.height == kUnsetSize) {
    it->second->dispatchModifyChannel(0, 0);
  } else if (video.width == 0 && video.height == 0) {
    it->second->dispatchModifyChannel(1, 0);
  }
  return 0;
}

// Both call generations share one session table keyed by channel id, so the common teardown serves
// here too.
int MPAgent::destroyCallChannel(std::shared_ptr<cm::Call> call) {
  return destroyChannel(call ? call->getChannelId() : 0);
}
