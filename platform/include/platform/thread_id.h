#pragma once
#include <cstdint>

namespace platform {

// The kernel's id of the calling thread, as ps -L shows it.
int32_t currentThreadId();

}  // namespace platform
