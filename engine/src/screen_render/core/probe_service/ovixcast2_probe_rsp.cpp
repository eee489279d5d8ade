#include "core/probe_service/ovixcast2_probe_rsp.h"

#include <json/json.h>

#include "shared_base/compact_json.h"

void OvixCast2ProbeRsp::toJson(std::string& out) const {
  Json::Value root(Json::objectValue);
  root["msg"] = msg;
  root["DeviceId"] = DeviceId;
  root["DeviceName"] = DeviceName;
  Json::Value list(Json::arrayValue);
  for (const std::string& ip : DeviceIPList) list.append(ip);
  root["DeviceIPList"] = list;
  root["ft"] = ft;
  root["max_resolution"] = max_resolution;
  root["max_framerate"] = max_framerate;
  root["screen_orientation"] = screen_orientation;
  // Senders parse the compact form: sorted keys, no blanks, a trailing line feed; the
  // name goes out as UTF-8.
  out = ovix_base::writeCompactJson(root);
}
