#pragma once
#include <cstdint>
#include <string>

// What InitOvixCast hands to CmContext::init, before clamping.
struct CmSettings {
  bool startMdns = true;
  int32_t maxSessions = 5;
  int32_t maxResolution = 3;
  int32_t maxFrameRate = 60;
  uint16_t basePort = 8188;
  uint32_t flags = 0;  // bit 0 discoverable, bit 1 key frame on loss
  int32_t traceLevel = 6;
  std::string pin;
  std::string deviceName;
};
