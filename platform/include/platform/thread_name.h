#pragma once
#include <string>

namespace platform {

// Names the calling thread as ps -L shows it (the kernel keeps 15 bytes).
void setCurrentThreadName(const char* name);
std::string currentThreadName();

}  // namespace platform
