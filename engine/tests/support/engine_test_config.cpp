/*
 * Fills a zeroed configuration, so fields not set here stay 0 and a device name too long for its
 * array is cut but still null-terminated.
 */
#include "support/engine_test_config.h"

#include <cstring>

namespace test_support {

OvixCastConfig engineTestConfig(int32_t traceLevel, uint32_t flags, const char* deviceName) {
  OvixCastConfig cfg;
  std::memset(&cfg, 0, sizeof(cfg));
  cfg.traceLevel = traceLevel;
  cfg.listenPort = 8188;
  cfg.maxResolution = 3;
  cfg.maxFrameRate = 60;
  cfg.flags = flags;
  if (deviceName) std::strncpy(cfg.deviceName, deviceName, sizeof(cfg.deviceName) - 1);
  return cfg;
}

}  // namespace test_support
