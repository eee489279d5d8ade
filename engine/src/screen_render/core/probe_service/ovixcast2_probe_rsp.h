#pragma once
// The "probe_rsp" object a sender gets from "/v2/probe".
#include <cstdint>
#include <string>
#include <vector>

struct OvixCast2ProbeRsp {
  std::string msg = "probe_rsp";
  std::string DeviceId;
  std::string DeviceName;  // UTF-8
  int32_t max_resolution = 0;
  int32_t max_framerate = 60;
  std::vector<std::string> DeviceIPList;
  int32_t ft = 49;
  int32_t screen_orientation = 0;

  // Compact JSON, members in byte order of their names, one line feed at the end.
  void toJson(std::string& out) const;
};
