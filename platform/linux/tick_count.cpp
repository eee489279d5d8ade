/*
 * Turns the monotonic clock into whole milliseconds, rounded down: 2 s and 1999999 ns give 2001.
 */
#include "platform/tick_count.h"

#include <time.h>

namespace platform {

uint64_t tickCountMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace platform
