#pragma once
#include <chrono>

namespace ovix_dtls {

// The time the handshake bound and the waiting ports are measured in: the steady clock, unless a
// test or fuzz target sets a source of its own so that time passes by its steps and a run
// replays.
using Clock = std::chrono::steady_clock;
using ClockSource = Clock::time_point (*)();

Clock::time_point now();
// Null gives the steady clock back. A handshake under way when the source changes sees its time
// jump.
void setClockSource(ClockSource source);

}  // namespace ovix_dtls
