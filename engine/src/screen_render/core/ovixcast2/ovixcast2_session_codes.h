#pragma once
// Codes the second-generation sessions put into their replies and call ends.
#include <cstdint>

namespace cm {

// The fixed lower-case user name that every sender presents at "login".
constexpr const char* kOvixCast2LoginUser = "ovixcast";

constexpr int32_t kCast2WrongUser = -1;      // TCP "login_rsp"
constexpr int32_t kCast2TokenMismatch = -8;  // or unknown session
constexpr int32_t kCast2CallRefused = -14;   // a setup that could not be read in full
constexpr int32_t kCast2PinMismatch = -16;
constexpr int32_t kCast2HeartbeatRefused = -19;
constexpr int32_t kCast2OffCastCodeMismatch = -25;
constexpr int32_t kCast2DeviceIdNotFound = -1001;  // required device id not in the custom information
constexpr int32_t kCast2DeviceIdNoInfo = -1002;    // device id required, custom information empty
constexpr int32_t kCast2MediaUpdateRefused = 7;    // "update_media_rsp" "error_code"

constexpr int32_t kCast2EndHangup = 0;
constexpr int32_t kCast2EndHeartbeatLost = -17;
constexpr int32_t kCast2EndReplaced = -20;

// Results of onOvixCast2NewCall.
constexpr int32_t kCast2NewCallAccepted = 0;
constexpr int32_t kCast2NewCallRejected = 1;

}  // namespace cm
