#pragma once
// Wall-clock time in the form the engine's NTP clock is built on.
#include <cstdint>

namespace platform {

// 100 ns units since 1601-01-01 UTC (the FILETIME scale).
uint64_t systemTimeAsFileTime();

}  // namespace platform
