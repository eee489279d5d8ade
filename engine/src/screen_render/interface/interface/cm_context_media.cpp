// The media-engine layer's requests: each becomes a work item on cm.iothread.
#include "interface/interface/cm_context.h"
#include "interface/interface/start_media_event.h"
#include "interface/interface/stop_media_event.h"

int CmContext::startMedia(int32_t playerId, const OvixMediaStartParams& params) {
  return post(new StartMediaEvent(playerId, params));
}

int CmContext::stopMedia(int32_t playerId) { return post(new StopMediaEvent(playerId)); }
