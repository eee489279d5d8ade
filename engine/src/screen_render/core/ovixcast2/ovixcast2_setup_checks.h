#pragma once
// What the UDP and TCP sessions do alike with a sender's "setup": the records for the call
// registry, the checks before a call may be offered, and the offer itself.
#include <ace/INET_Addr.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/ovixcast2/cast2_host_info.h"
#include "core/ovixcast2/cast2_sender_info.h"
#include "core/ovixcast2/ovixcast2_call.h"
#include "core/ovixcast2/ovixcast2_call_user.h"
#include "core/ovixcast2/ovixcast2_setup.h"
#include "core/ovixcast2/ovixcast2_setup_rsp.h"

namespace Json {
class Value;
}

namespace cm {

class OvixCast2SetupChecks {
 public:
  // True when every key that a setup must carry was there with a usable value; a setup read
  // only in part would pass with defaults (no PIN, device type 0).
  static bool isComplete(const Json::Value& root);
  // "a.b.c.d", most significant byte first.
  static std::string peerIpText(const ACE_INET_Addr& peer);
  static void fillRecords(const OvixCast2Setup& setup, const std::string& ip, const std::string& senderId,
                          int32_t sessionId, Cast2HostInfo& host, Cast2SenderInfo& sender);
  // 0 when the call may be offered, else the refusal code. `pinFailed` is the session's memory
  // of a failed PIN check, for the settings' failed/passed notices.
  static int32_t check(const OvixCast2Setup& setup, bool complete, const std::string& sessionDigest,
                       const std::string& ip, bool& pinFailed);
  // Refusals that put a UDP session into its failed state.
  static bool failsSession(int32_t code);
  // The refusal: the setup's own "seq" and "tokon", "session" -1, no ports and no media.
  static void fillRefusal(const OvixCast2Setup& setup, int32_t error, OvixCast2SetupRsp& rsp);
  // The registry's answer: kCast2NewCallAccepted, kCast2NewCallRejected or anything else.
  static int32_t offer(OvixCast2CallUser* user, const std::shared_ptr<OvixCast2Call>& leg,
                       const OvixCast2Setup& setup, const Cast2HostInfo& host, const Cast2SenderInfo& sender);
  // After an accepted call: the sender's heartbeat values replace the defaults when above 0.
  static void takeHeartbeatValues(const OvixCast2Setup& setup, int32_t sessionId, int32_t& interval,
                                  int32_t& attempts);
  // The "offcastcode" of the sender's custom information.
  static bool ParseOfflineCastCode(const std::string& extinfo, std::string& code);
};

}  // namespace cm
