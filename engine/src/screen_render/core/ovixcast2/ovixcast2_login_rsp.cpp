/*
 * Ties the login answer's fields to their wire keys through a table that OvixCast2Msg walks in
 * both directions, and marks each instance as a response.
 */
#include "core/ovixcast2/ovixcast2_login_rsp.h"

#include "core/ovixcast2/ovixcast2_msg_key.h"

namespace {

using M = OvixCast2LoginRsp;
// "version" comes after the required keys, so it is read only once token, error and seq are there;
// it and "ft" are written even when 0.
const MsgKey kKeys[] = {
    msgKey<&M::ft>("ft", kOpt),
    msgKey<&M::tokon>("tokon", kReq, KeyWrite::Always, "OvixCast2LoginRsp decode  failed,no session para"),
    msgKey<&M::error>("error", kReq, KeyWrite::Always, "OvixCast2LoginRsp decode  failed,no error para"),
    msgKey<&M::seq>("seq", kReq, KeyWrite::Always, "OvixCast2LoginRsp decode  failed,no seq para"),
    msgKey<&M::version>("version", kOpt),
};
// The token is never logged; the error code is.
const MsgSpec kSpec = msgSpec("OvixCast2LoginRsp", kKeys, "error");

}  // namespace

OvixCast2LoginRsp::OvixCast2LoginRsp() : OvixCast2Msg(kName, kResponse) {}

OvixCast2LoginRsp::OvixCast2LoginRsp(const std::string& tokon_, int32_t error_, int32_t seq_)
    : OvixCast2Msg(kName, kResponse, seq_), tokon(tokon_), error(error_) {}

const MsgSpec& OvixCast2LoginRsp::spec() const { return kSpec; }
