/*
 * Defines the response to a hang-up, which has the keys of the request plus an error code. The key
 * table feeds kSpec, and spec() hands that one constant to the base class.
 */
#include "core/ovixcast2/ovixcast2_hangup_rsp.h"

#include "core/ovixcast2/ovixcast2_msg_key.h"

namespace {

using M = OvixCast2HangupRsp;
const MsgKey kKeys[] = {
    msgKey<&M::tokon>("tokon", kReq, KeyWrite::Always, "OvixCast2HangupRsp decode  failed,no session para"),
    msgKey<&M::seq>("seq", kReq, KeyWrite::Always, "OvixCast2HangupRsp decode  failed,no seq para"),
    msgKey<&M::session>("session", kReq, KeyWrite::Always,
                        "OvixCast2HangupRsp decode  failed,no session para"),
    msgKey<&M::error>("error", kReq, KeyWrite::Always, "OvixCast2HangupRsp decode  failed,no error para"),
};
const MsgSpec kSpec = msgSpec("OvixCast2HangupRsp", kKeys);

}  // namespace

OvixCast2HangupRsp::OvixCast2HangupRsp() : OvixCast2Msg(kName, kResponse) {}

// The order is session, seq, error, while OvixCast2CommonRsp takes error before seq; all are
// int32_t, so a mix-up compiles.
OvixCast2HangupRsp::OvixCast2HangupRsp(const std::string& tokon_, int32_t session_, int32_t seq_,
                                       int32_t error_)
    : OvixCast2Msg(kName, kResponse, seq_), tokon(tokon_), session(session_), error(error_) {}

const MsgSpec& OvixCast2HangupRsp::spec() const { return kSpec; }
