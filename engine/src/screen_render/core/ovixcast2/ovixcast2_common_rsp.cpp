/*
 * Defines the keys of the update answer and its constructors; the base class reaches the table
 * through spec().
 */
#include "core/ovixcast2/ovixcast2_common_rsp.h"

#include "core/ovixcast2/ovixcast2_msg_key.h"

namespace {

using M = OvixCast2CommonRsp;
// Must stand above kSpec, which is built from it: statics in one source file initialise in order
// of definition.
const MsgKey kKeys[] = {
    msgKey<&M::tokon>("tokon", kReq, KeyWrite::Always, "OvixCast2CommonRsp decode failed,no tokon para"),
    msgKey<&M::seq>("seq", kReq, KeyWrite::Always, "OvixCast2CommonRsp decode  failed,no seq para"),
    msgKey<&M::error>("error", kReq, KeyWrite::Always, "OvixCast2CommonRsp decode  failed,no error para"),
};
const MsgSpec kSpec = msgSpec("OvixCast2CommonRsp", kKeys);

}  // namespace

OvixCast2CommonRsp::OvixCast2CommonRsp() : OvixCast2Msg(kName, kResponse) {}

// seq is handed to the base class, which holds it.
OvixCast2CommonRsp::OvixCast2CommonRsp(const std::string& tokon_, int32_t error_, int32_t seq_)
    : OvixCast2Msg(kName, kResponse, seq_), tokon(tokon_), error(error_) {}

const MsgSpec& OvixCast2CommonRsp::spec() const { return kSpec; }
