#pragma once
#include <cstdint>

// One network interface as the media context describes it; the engine only copies and logs
// the fields it does not name.
struct CfgEth {
  int32_t no;  // interface number 0..5
  char ethName[64];
  int32_t useMode;
  char ipAddr[40];
  char netmask[40];
  char gateway[40];
  char dnsServer[40];
  uint8_t reserved1[32];
  int32_t wifiband;
  uint8_t reserved2[32];
  int32_t enabled;  // non-zero: the interface may be chosen
};

// The block the engine settings build for the media context at start.
struct MPContextConfig {
  static constexpr int kInterfaceCount = 6;
  CfgEth interfaces[kInterfaceCount];
  uint16_t secondaryMax;
  uint16_t secondaryMin;
  uint16_t maxUDP;
  uint16_t minUDP;
};
