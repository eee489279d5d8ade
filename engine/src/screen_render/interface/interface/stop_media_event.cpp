/*
 * Has the media agent destroy the channel of a stopped session.
 */
#include "interface/interface/stop_media_event.h"

#include "core/ovixcast/mp_agent.h"

int StopMediaEvent::execute() {
  MPAgent::instance()->destroyChannel(static_cast<uint32_t>(playerId_));
  return 0;
}
