/*
 * Passes a queued session start on to the media agent.
 */
#include "interface/interface/start_media_event.h"

#include "core/ovixcast/mp_agent.h"

int StartMediaEvent::execute() {
  MPAgent::instance()->startMedia(playerId_, params_);
  return 0;
}
