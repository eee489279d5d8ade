/*
 * Describes the hang-up request by its three keys; the session id says which call ends, and no
 * error code is carried.
 */
#include "core/ovixcast2/ovixcast2_hangup.h"

#include "core/ovixcast2/ovixcast2_msg_key.h"

namespace {

using M = OvixCast2Hangup;
const MsgKey kKeys[] = {
    msgKey<&M::tokon>("tokon", kReq),
    msgKey<&M::seq>("seq", kReq),
    msgKey<&M::session>("session", kReq),
};
const MsgSpec kSpec = msgSpec("OvixCast2Hangup", kKeys);

}  // namespace

OvixCast2Hangup::OvixCast2Hangup() : OvixCast2Msg(kName, kRequest) {}

// Session comes before seq; both are int32_t, so a swap compiles.
OvixCast2Hangup::OvixCast2Hangup(const std::string& tokon_, int32_t session_, int32_t seq_)
    : OvixCast2Msg(kName, kRequest, seq_), tokon(tokon_), session(session_) {}

const MsgSpec& OvixCast2Hangup::spec() const { return kSpec; }
