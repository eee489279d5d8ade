#pragma once
#include <cstddef>
#include <cstdint>

// The sender's description carried by a call-in.
struct UserInfo {
  char ueHostInfo[256];  // the sender's device name
  char IpAddr[40];       // dotted IPv4 text
  char macAddr[52];
  uint32_t deviceType;
  char osVersion[64];
  char softVersion[64];
};
static_assert(sizeof(UserInfo) == 480, "UserInfo is 480 bytes on the wire");
static_assert(offsetof(UserInfo, IpAddr) == 256, "IpAddr offset");
static_assert(offsetof(UserInfo, macAddr) == 296, "macAddr offset");
static_assert(offsetof(UserInfo, deviceType) == 348, "deviceType offset");
static_assert(offsetof(UserInfo, osVersion) == 352, "osVersion offset");
static_assert(offsetof(UserInfo, softVersion) == 416, "softVersion offset");
