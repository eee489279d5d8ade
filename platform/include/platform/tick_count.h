#pragma once
// Millisecond tick count since boot, the clock of engine timers and rate limits.
#include <cstdint>
#include <functional>

namespace platform {

// Monotonic, 64-bit: no 49.7-day wrap.
uint64_t tickCountMs();

// The low 32 bits, for code that keeps 32-bit wrap arithmetic.
inline uint32_t tickCount32() { return static_cast<uint32_t>(tickCountMs()); }

// Code with rules about seconds takes one of these so tests can drive time.
using TickSource = std::function<uint64_t()>;
inline TickSource systemTickSource() { return &tickCountMs; }

}  // namespace platform
