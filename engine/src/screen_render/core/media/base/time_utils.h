#pragma once
// The RTP stack's monotonic millisecond time: a 32-bit millisecond count
// extended across its 49.7-day wrap, plus the compact NTP interval conversion.
#include <cstdint>

// A 32-bit millisecond count, the input of the wrap extension.
using TickSource32 = uint32_t (*)();

// Replaces the process-wide 32-bit source and clears the wrap state, so the
// wrap rules can be driven by a test; null puts the system source back.
void SetTickSource32ForTesting(TickSource32 source);

// Nanoseconds of the extended 32-bit count (millisecond resolution).
int64_t SystemTimeNanos();
int64_t TimeNanos();
int64_t TimeMillis();
int64_t TimeMicros();

// 16.16 fixed-point seconds to milliseconds, never below 1; values above
// 0x80000000 are taken as negative (clock skew) and give 1.
int64_t CompactNtpIntervalToMs(uint32_t compact_ntp_interval);
