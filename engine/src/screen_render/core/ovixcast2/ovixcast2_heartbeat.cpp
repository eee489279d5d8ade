/*
 * Defines the heartbeat request, which names its call by token digest and session id.
 */
#include "core/ovixcast2/ovixcast2_heartbeat.h"

#include "core/ovixcast2/ovixcast2_msg_key.h"

namespace {

using M = OvixCast2Heartbeat;
// `error` is the only kOpt key and is given no failure text; the other three are kReq.
const MsgKey kKeys[] = {
    msgKey<&M::error>("error", kOpt),
    msgKey<&M::tokon>("tokon", kReq, KeyWrite::Always, "OvixCast2Heartbeat decode  failed,no session para"),
    msgKey<&M::seq>("seq", kReq, KeyWrite::Always, "OvixCast2Heartbeat decode  failed,no seq para"),
    msgKey<&M::session>("session", kReq, KeyWrite::Always,
                        "OvixCast2Heartbeat decode  failed,no session para"),
};
const MsgSpec kSpec = msgSpec("OvixCast2Heartbeat", kKeys);

}  // namespace

OvixCast2Heartbeat::OvixCast2Heartbeat() : OvixCast2Msg(kName, kRequest) {}

// Takes no error value, so `error` keeps whatever default its declaration gives.
OvixCast2Heartbeat::OvixCast2Heartbeat(const std::string& tokon_, int32_t session_, int32_t seq_)
    : OvixCast2Msg(kName, kRequest, seq_), tokon(tokon_), session(session_) {}

const MsgSpec& OvixCast2Heartbeat::spec() const { return kSpec; }
