#pragma once
// What a setup tells about the sender's device; valid during the new-call report.
#include <cstdint>

struct Cast2HostInfo {
  char ueHostInfo[256] = {};  // setup "name"
  char IpAddr[40] = {};       // dotted IPv4 text
  char macAddr[52] = {};      // setup "mac"
  uint32_t deviceType = 0;
  char osVersion[64] = {};
  char softVersion[64] = {};
};
