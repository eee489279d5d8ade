#pragma once
// What a probe reply tells about the receiver; the engine core supplies it
// from its settings, read afresh for every probe on the probe service thread.
#include <cstdint>
#include <functional>
#include <string>

struct ProbeSettings {
  std::string deviceId;
  std::string deviceName;  // as the engine keeps it (ANSI code page)
  int32_t featureFlags = 31;
  int32_t maxResolution = 3;
  int32_t maxFrameRate = 60;
  int32_t screenOrientation = 0;
};

// Called from the probe service thread; it must not block.
using ProbeSettingsSource = std::function<ProbeSettings()>;
