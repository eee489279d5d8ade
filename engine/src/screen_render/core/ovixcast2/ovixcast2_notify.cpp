/*
 * Gives the status notification its key table and constructors, all four body keys being required
 * for a decode that runs to the end.
 */
#include "core/ovixcast2/ovixcast2_notify.h"

#include "core/ovixcast2/ovixcast2_msg_key.h"

namespace {

using M = OvixCast2Notify;
// `status` is read last, so without it token, seq and session are already filled when the decode
// stops.
const MsgKey kKeys[] = {
    msgKey<&M::tokon>("tokon", kReq, KeyWrite::Always, "OvixCast2Notify decode  failed,no session para"),
    msgKey<&M::seq>("seq", kReq, KeyWrite::Always, "OvixCast2Notify decode  failed,no seq para"),
    msgKey<&M::session>("session", kReq),
    msgKey<&M::status>("status", kReq, KeyWrite::Always, "OvixCast2Notify decode  failed,no status para"),
};
const MsgSpec kSpec = msgSpec("OvixCast2Notify", kKeys);

}  // namespace

OvixCast2Notify::OvixCast2Notify() : OvixCast2Msg(kName, kRequest) {}

OvixCast2Notify::OvixCast2Notify(const std::string& tokon_, int32_t session_, int32_t seq_, int32_t status_)
    : OvixCast2Msg(kName, kRequest, seq_), tokon(tokon_), session(session_), status(status_) {}

const MsgSpec& OvixCast2Notify::spec() const { return kSpec; }
