#pragma once
#include <cstdint>

namespace platform {

// Blocks the calling thread; never call it on the reactor thread.
void sleepMs(uint32_t ms);

}  // namespace platform
