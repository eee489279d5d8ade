#pragma once
#include <ace/Time_Value.h>

#include <cstdint>

// The millisecond tick time of the play-out buffer and the key-frame rate limit. The
// 32-bit tick count is read as signed, so the value turns negative after 2^31 ms of
// uptime and returns to 0 at 2^32 ms.
void getTickTimeValue(ACE_Time_Value& out);
// The same conversion for a given 32-bit tick count.
ACE_Time_Value tickTimeValueFromMs(uint32_t tickMs);
