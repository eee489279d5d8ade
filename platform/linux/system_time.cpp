/*
 * Shifts the wall clock from the Unix epoch to 1601 in 100 ns units: one second adds 10000000, and
 * 250 ns add 2.
 */
#include "platform/system_time.h"

#include <time.h>

namespace platform {

namespace {
// 100 ns intervals from 1601-01-01 to 1970-01-01.
constexpr uint64_t kFileTimeOfUnixEpoch = 116444736000000000ull;
}  // namespace

uint64_t systemTimeAsFileTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return kFileTimeOfUnixEpoch + static_cast<uint64_t>(ts.tv_sec) * 10000000u +
         static_cast<uint64_t>(ts.tv_nsec) / 100u;
}

}  // namespace platform
