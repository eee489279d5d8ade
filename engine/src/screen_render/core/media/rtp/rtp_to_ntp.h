#pragma once
// Sender-report time helpers: NTP to milliseconds and RTP timestamp unwrapping.
#include <cstdint>

// seconds * 1000 + the fraction rounded to milliseconds.
int64_t NtpTimeToMs(uint32_t seconds, uint32_t fraction);
// 1: `new_timestamp` lies just past a wrap of `old_timestamp`; -1: just before one; else 0.
int32_t RtpWrapDirection(uint32_t new_timestamp, uint32_t old_timestamp);
// False for a timestamp before a wrap; else the timestamp on the old one's time line.
bool UnwrapRtpTimestamp(uint32_t new_timestamp, uint32_t old_timestamp, int64_t* unwrapped);
