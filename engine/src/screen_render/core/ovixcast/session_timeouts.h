#pragma once
#include <ace/Time_Value.h>

namespace cm {

// Timer lengths of a first-generation session; tests shorten them.
struct SessionTimeouts {
  // From the connection's start until a login; only logged when it fires.
  ACE_Time_Value idle{15};
  // Silence after a heartbeat that ends the call it named.
  ACE_Time_Value heartbeat{6};
};

}  // namespace cm
