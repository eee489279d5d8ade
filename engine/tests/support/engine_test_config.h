#pragma once
// The configuration the engine tests start the engine with.
#include <cstdint>

#include "ovixcast.h"

namespace test_support {

// Zeroed but for the signalling port 8188, the media limits (resolution 3, 60 frames a second)
// and the given values; `deviceName` may be null for none.
OvixCastConfig engineTestConfig(int32_t traceLevel, uint32_t flags, const char* deviceName);

}  // namespace test_support
