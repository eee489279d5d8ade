#pragma once
#include <ace/Event_Handler.h>

#include "core/ovixcast/call_id.h"

namespace cm {

class ServerSession;

// The one heartbeat watch of a session: fires once when a heartbeat is not followed by another in time.
class HandleHeartbeatEvent : public ACE_Event_Handler {
 public:
  HandleHeartbeatEvent(ServerSession* session, const CallID& callId) : session(session), callId(callId) {}

  int handle_timeout(const ACE_Time_Value& now, const void* arg) override;

 private:
  ServerSession* session;
  CallID callId;
};

}  // namespace cm
