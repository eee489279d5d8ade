/*
 * Decides whether a sender's setup may become a call and prepares what the call user is given.
 * HandleSetupMsg fills the host and sender records, then runs check; a code other than 0 is sent
 * back through fillRefusal, while 0 leads on to offer. Heartbeat values are taken only once the
 * offer is accepted. The functions keep no state of their own: the memory of a failed PIN belongs
 * to the session and comes in by reference, and the settings are asked of CmContext at each check.
 */
#include "core/ovixcast2/ovixcast2_setup_checks.h"

#include <json/json.h>

#include <cstdio>

#include "common/logger.h"
#include "core/ovixcast2/cast_text_field.h"
#include "core/ovixcast2/json_field.h"
#include "core/ovixcast2/log_mask.h"
#include "core/ovixcast2/ovixcast2_session_codes.h"
#include "interface/interface/cm_context.h"

namespace cm {

namespace {

constexpr int32_t kDeviceWindowsApp = 5;
constexpr int32_t kCastTypeWindows = 2;
constexpr uint32_t kDeviceWindowsWindow = 10;

}  // namespace

// Works on the raw JSON because the decoded message can't tell a missing key from one sent as 0 or
// as empty text. The values read are thrown away; only the success of each read counts.
bool OvixCast2SetupChecks::isComplete(const Json::Value& root) {
  std::string text;
  int32_t number = 0;
  for (const char* key : {"tokon", "name", "pin"}) {
    if (!readJsonText(root, key, text)) return false;
  }
  for (const char* key : {"seq", "vport", "aport", "device_type"}) {
    if (!readJsonInt(root, key, number)) return false;
  }
  return true;
}

std::string OvixCast2SetupChecks::peerIpText(const ACE_INET_Addr& peer) {
  const uint32_t ip = peer.get_ip_address();
  // Four numbers of up to three digits, three dots and the final NUL need 12 + 3 + 1 = 16 bytes.
  char text[16];
  std::snprintf(text, sizeof(text), "%d.%d.%d.%d", static_cast<int>((ip >> 24) & 0xff),
                static_cast<int>((ip >> 16) & 0xff), static_cast<int>((ip >> 8) & 0xff),
                static_cast<int>(ip & 0xff));
  return text;
}

void OvixCast2SetupChecks::fillRecords(const OvixCast2Setup& setup, const std::string& ip,
                                       const std::string& senderId, int32_t sessionId, Cast2HostInfo& host,
                                       Cast2SenderInfo& sender) {
  // Starting from fresh records keeps values of an earlier use out of the fields that are not
  // filled below.
  host = Cast2HostInfo();
  sender = Cast2SenderInfo();
  copyFieldText(host.ueHostInfo, setup.name);
  copyFieldText(host.IpAddr, ip);
  copyFieldText(host.macAddr, setup.mac);
  host.deviceType = static_cast<uint32_t>(setup.device_type);
  // Device type 5 with cast type 2 is recorded as 10; 5 with another cast type stays 5. Only the
  // record changes, not the setup.
  if (setup.device_type == kDeviceWindowsApp && setup.cast_type == kCastTypeWindows) {
    LOG_I(
        "session_id:%d,src deviceType is WINDOWS_APP,cast CAST_TYPE_WINDOWS treate as "
        "CALL_DEVICE_WINDOWS_WINDOW",
        sessionId);
    host.deviceType = kDeviceWindowsWindow;
  }
  copyFieldText(sender.customInfo, setup.extinfo);
  copyFieldText(sender.senderId, senderId);
  sender.extFt = setup.ext_ft;
}

// The first failing test decides the code, so the order matters: a setup with both a wrong token
// and a wrong PIN gets -8, and no failed PIN is noted or reported.
int32_t OvixCast2SetupChecks::check(const OvixCast2Setup& setup, bool complete,
                                    const std::string& sessionDigest, const std::string& ip,
                                    bool& pinFailed) {
  CmContext& context = CmContext::instance();
  if (!complete) {
    LOG_E("setup refused: a required key is missing or unreadable");
    return kCast2CallRefused;
  }
  const std::string& offCastCode = context.offCastCode();
  if (!offCastCode.empty() && !setup.extinfo.empty()) {
    std::string code;
    // The result needs no test: a failed parse leaves code empty, which can't equal the non-empty
    // offCastCode, so unreadable information is refused as a mismatch.
    ParseOfflineCastCode(setup.extinfo, code);
    if (code != offCastCode) {
      LOG_E("setup refused: offline cast code check failed");
      return kCast2OffCastCodeMismatch;
    }
  }
  const std::string& verifyDeviceId = context.verifyDeviceId();
  if (!verifyDeviceId.empty()) {
    if (setup.extinfo.empty()) {
      LOG_W("GetVerifyDeviceId check failed custom_info:%s VerifyDeviceId:%s cast mode err", "",
            verifyDeviceId.c_str());
      return kCast2DeviceIdNoInfo;
    }
    if (setup.extinfo.find(verifyDeviceId) == std::string::npos) {
      LOG_W("GetVerifyDeviceId check failed custom_info:%s VerifyDeviceId:%s",
            maskSecrets(setup.extinfo).c_str(), verifyDeviceId.c_str());
      return kCast2DeviceIdNotFound;
    }
  }
  // The digest is empty until takeToken has run. Without the first test, a setup with an empty
  // tokon would match it before any login.
  if (sessionDigest.empty() || setup.tokon != sessionDigest) return kCast2TokenMismatch;
  // Every device type is asked: the sender declares its own type, so exempting some types
  // would let any sender skip the PIN.
  const std::string pin = context.getPin();
  if (!pin.empty() && setup.pin != pin) {
    LOG_E("setup refused: PIN check failed");
    pinFailed = true;
    context.onAuthFailed(ip.c_str());
    return kCast2PinMismatch;
  }
  // Reported only after an earlier failure in the same session: a wrong PIN followed by the right
  // one gives one failed and one passed notice, while a right first try gives none.
  if (pinFailed) context.onAuthPassed(ip.c_str());
  pinFailed = false;
  return 0;
}

// The device id refusals, -1001 and -1002, are not in this set.
bool OvixCast2SetupChecks::failsSession(int32_t code) {
  return code == kCast2OffCastCodeMismatch || code == kCast2TokenMismatch || code == kCast2PinMismatch ||
         code == kCast2CallRefused;
}

// Ports, formats and media are overwritten too, so a response object used before carries nothing
// of its old answer into the refusal.
void OvixCast2SetupChecks::fillRefusal(const OvixCast2Setup& setup, int32_t error, OvixCast2SetupRsp& rsp) {
  rsp.seq = setup.seq;
  rsp.tokon = setup.tokon;
  rsp.ip.clear();
  rsp.session = -1;
  rsp.vport = rsp.aport = rsp.mport = 0;
  rsp.v_tran_ft = rsp.a_tran_ft = 0;
  rsp.v_media.reset();
  rsp.error = error;
}

int32_t OvixCast2SetupChecks::offer(OvixCast2CallUser* user, const std::shared_ptr<OvixCast2Call>& leg,
                                    const OvixCast2Setup& setup, const Cast2HostInfo& host,
                                    const Cast2SenderInfo& sender) {
  // -1 is neither accepted (0) nor rejected (1), so HandleSetupMsg does not store the leg.
  if (user == nullptr) return -1;
  // The records go as pointers to the caller's objects, which in HandleSetupMsg are locals; they
  // are gone once that method returns.
  return user->onOvixCast2NewCall(leg, setup.vport, setup.vtran_type, setup.v_tran_ft, setup.aport,
                                  setup.atran_type, setup.a_tran_ft, setup.getPlayerMode(), &host, &sender,
                                  setup.video_codecs);
}

void OvixCast2SetupChecks::takeHeartbeatValues(const OvixCast2Setup& setup, int32_t sessionId,
                                               int32_t& interval, int32_t& attempts) {
  LOG_D("Call: [%d] Device MAC Addr: %s, User custom info: %s.", sessionId, setup.mac.c_str(),
        maskSecrets(setup.extinfo).c_str());
  // Each value is judged alone: an interval of 0 with 5 attempts keeps the old interval and takes
  // the 5.
  if (setup.hb_interval > 0) interval = setup.hb_interval;
  if (setup.hb_attemps > 0) attempts = setup.hb_attemps;
  LOG_D("session_id:%d,_heartbeat_interval:%d,_heartbeat_attemps:%d", sessionId, interval, attempts);
}

// Whenever this returns false, code is empty; check relies on that.
bool OvixCast2SetupChecks::ParseOfflineCastCode(const std::string& extinfo, std::string& code) {
  code.clear();
  Json::Value root;
  std::string errors;
  if (!parseJsonText(extinfo, root, &errors)) {
    LOG_E("ParseOfflineCastCode failed:%s err:%s", maskSecrets(extinfo).c_str(), errors.c_str());
    return false;
  }
  if (!root.isObject()) {
    LOG_E("ParseOfflineCastCode ==> parseMsg failed: root is not an object");
    return false;
  }
  if (!readJsonText(root, "offcastcode", code)) {
    code.clear();
    LOG_E("ParseOfflineCastCode failed:%s ", maskSecrets(extinfo).c_str());
    return false;
  }
  return true;
}

}  // namespace cm
