#pragma once
#include <cstddef>
#include <cstdint>

#include "core/ovixcast/call_id.h"
#include "core/ovixcast/media_desp.h"
#include "core/ovixcast/user_info.h"

// Body records of the first-generation PDUs, laid out as on the wire.

struct LoginRqst {
  char user[256];
  char auth[128];  // the PIN the sender offers
};
static_assert(sizeof(LoginRqst) == 384, "LoginRqst is 384 bytes");

struct LoginResp {
  static constexpr int32_t kResultText = -9;  // the shape that carries a message text

  int32_t result;
  union {
    char text[128];
    struct {
      uint32_t attr;
      uint32_t uid;
      uint8_t zero[120];
    } info;
  };
};
static_assert(sizeof(LoginResp) == 132, "LoginResp is 132 bytes");
static_assert(offsetof(LoginResp, text) == 4, "LoginResp text offset");

struct SetupCallRqst {
  CallID callId;
  char extra1[128];
  char extra2[128];
  MediaDesp media;
  UserInfo userInfo;
};
static_assert(sizeof(SetupCallRqst) == 1908, "SetupCallRqst is 1908 bytes");
static_assert(offsetof(SetupCallRqst, media) == 264, "SetupCallRqst media offset");
static_assert(offsetof(SetupCallRqst, userInfo) == 1428, "SetupCallRqst userInfo offset");

struct SetupCallResp {
  CallID callId;
  int32_t result;
  MediaDesp media;
};
static_assert(sizeof(SetupCallResp) == 1176, "SetupCallResp is 1176 bytes");
static_assert(offsetof(SetupCallResp, media) == 12, "SetupCallResp media offset");

// Connect, modify and update share one shape: a call and its media description.
struct CallMediaBody {
  CallID callId;
  MediaDesp media;
};
static_assert(sizeof(CallMediaBody) == 1172, "call media body is 1172 bytes");
using ConnectCallRqst = CallMediaBody;
using ModifyCallRqst = CallMediaBody;
using UpdateCallRqst = CallMediaBody;

// Hang-up, key-frame request and heartbeat carry the call only.
struct CallOnlyBody {
  CallID callId;
};
static_assert(sizeof(CallOnlyBody) == 8, "call only body is 8 bytes");
using HangupCallRqst = CallOnlyBody;
using IFrameRqst = CallOnlyBody;
using HeartbeatRqst = CallOnlyBody;

// The logout answer carries 132 zero bytes.
constexpr uint32_t kLogoutRespBodyLength = 132;
// No body of the protocol is larger; a header announcing more is refused.
constexpr uint32_t kLargestPduBody = sizeof(SetupCallRqst);
