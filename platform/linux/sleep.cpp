/*
 * Sleeps through the standard library, for at least the time asked.
 */
#include "platform/sleep.h"

#include <chrono>
#include <thread>

namespace platform {

void sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace platform
