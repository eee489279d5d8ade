/*
 * Keeps the replaceable clock behind now() in one atomic pointer, so it can be swapped while other
 * threads read it.
 */
#include "dtls_clock.h"

#include <atomic>

namespace ovix_dtls {
namespace {
std::atomic<ClockSource> g_source{nullptr};
}  // namespace

Clock::time_point now() {
  const ClockSource source = g_source.load(std::memory_order_acquire);
  return source ? source() : Clock::now();
}

void setClockSource(ClockSource source) { g_source.store(source, std::memory_order_release); }

}  // namespace ovix_dtls
