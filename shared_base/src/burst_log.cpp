/*
 * Keeps a count of the events still unreported, and hands it over when a line is due.
 */
#include "shared_base/burst_log.h"

#include <chrono>

namespace ovix_base {

bool BurstLog::hit(int64_t nowMs, uint64_t* count) {
  ++events_;
  ++pending_;
  // An event exactly windowMs_ after the last line is already due.
  if (written_ && nowMs - lastLineMs_ < windowMs_) return false;
  written_ = true;
  lastLineMs_ = nowMs;
  *count = pending_;
  pending_ = 0;
  return true;
}

bool BurstLog::hit(uint64_t* count) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return hit(std::chrono::duration_cast<std::chrono::milliseconds>(now).count(), count);
}

}  // namespace ovix_base
