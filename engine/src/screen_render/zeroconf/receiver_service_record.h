#pragma once
// The one DNS-SD record through which senders find the receiver.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zeroconf/zeroconf.h"

// What the record is built from, read at the moment of publication.
struct ReceiverServiceSettings {
  std::string deviceName;  // as the engine keeps it (ANSI code page)
  std::string deviceId;
  int32_t basePort = 8188;
  int32_t maxResolution = 3;
  int32_t maxFrameRate = 60;
  int32_t featureFlags = 31;
  int32_t screenOrientation = 0;
};

struct ReceiverServiceRecord {
  static constexpr const char* kIdentifier = "ovixcast2_receiver";
  // Never published; removed at stop all the same.
  static constexpr const char* kFirstGenerationIdentifier = "ovixcast_receiver";
  static constexpr const char* kType = "_ovixcast2._tcp.";
  static constexpr const char* kNamePrefix = "OvixCastReceiver@";
  // A DNS label, and so an instance name, holds at most 63 bytes.
  static constexpr size_t kMaxInstanceNameBytes = 63;

  std::string name;
  int32_t port = 0;
  ZeroconfTxtList txt;

  static ReceiverServiceRecord build(const ReceiverServiceSettings& settings);
  // "OvixCastReceiver@" + name + "@" + id, the name cut at a UTF-8 character boundary so the whole fits one
  // label.
  static std::string instanceName(const std::string& deviceNameUtf8, const std::string& deviceId);
};
