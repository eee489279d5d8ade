#pragma once
#include <ace/Reactor.h>

// The reactor that media sockets register on; the service object owns this record,
// never the reactor itself.
struct RtpReactorHandle {
  explicit RtpReactorHandle(ACE_Reactor* r) : reactor(r) {}
  ACE_Reactor* reactor;
};
