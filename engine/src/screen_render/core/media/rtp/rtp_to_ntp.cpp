/*
 * Converts NTP times and compares 32-bit RTP timestamps by reading their modular difference as
 * signed.
 */
#include "core/media/rtp/rtp_to_ntp.h"

int64_t NtpTimeToMs(uint32_t seconds, uint32_t fraction) {
  // One millisecond is 2^32 / 1000 fraction units, so a fraction of 2147483648 gives 500.
  return static_cast<int64_t>(seconds) * 1000 + static_cast<int64_t>(fraction / 4294967.296 + 0.5);
}

// New 5 against old 4294967290 is 11 ahead modulo 2^32, so the result is 1.
int32_t RtpWrapDirection(uint32_t new_timestamp, uint32_t old_timestamp) {
  if ((new_timestamp < old_timestamp) && static_cast<int32_t>(new_timestamp - old_timestamp) > 0) return 1;
  if (new_timestamp >= old_timestamp && static_cast<int32_t>(old_timestamp - new_timestamp) > 0) return -1;
  return 0;
}

bool UnwrapRtpTimestamp(uint32_t new_timestamp, uint32_t old_timestamp, int64_t* unwrapped) {
  const int32_t direction = RtpWrapDirection(new_timestamp, old_timestamp);
  if (direction == -1) return false;
  *unwrapped = static_cast<int64_t>(new_timestamp) + static_cast<int64_t>(direction) * (int64_t{1} << 32);
  return true;
}
