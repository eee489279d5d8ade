#include "core/ovixcast/handle_heartbeat_event.h"

#include "core/ovixcast/server_session.h"

namespace cm {

int HandleHeartbeatEvent::handle_timeout(const ACE_Time_Value&, const void*) {
  // The session may delete this watch while it ends the call: touch no member afterwards.
  ServerSession* target = session;
  const CallID id = callId;
  target->onHeartbeatTimeout(id);
  return 0;
}

}  // namespace cm
