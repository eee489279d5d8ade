/*
 * Binds the fields of an "update" message, the inherited seq among them, to their keys in one
 * static table that spec() hands to the OvixCast2Msg base; both constructors mark the message as a
 * request.
 */
#include "core/ovixcast2/ovixcast2_update.h"

#include "core/ovixcast2/ovixcast2_msg_key.h"

namespace {

using M = OvixCast2Update;
const MsgKey kKeys[] = {
    msgKey<&M::tokon>("tokon", kReq, KeyWrite::Always, "OvixCast2Update decode  failed,no session para"),
    msgKey<&M::seq>("seq", kReq, KeyWrite::Always, "OvixCast2Update decode  failed,no seq para"),
    msgKey<&M::session>("session", kReq, KeyWrite::Always, "OvixCast2Update decode  failed,no session para"),
    msgKey<&M::ctrl>("ctrl", kReq, KeyWrite::Always, "OvixCast2Update decode  failed,no ctrl para"),
    msgKey<&M::value>("value", kReq, KeyWrite::Always, "OvixCast2Update decode  failed,no value para"),
};
// Built from kKeys, so the table has to stay defined above it.
const MsgSpec kSpec = msgSpec("OvixCast2Update", kKeys);

}  // namespace

OvixCast2Update::OvixCast2Update() : OvixCast2Msg(kName, kRequest) {}

// session comes before seq here; both are int32_t, so swapped arguments still compile.
OvixCast2Update::OvixCast2Update(const std::string& tokon_, int32_t session_, int32_t seq_, int32_t ctrl_,
                                 int32_t value_)
    : OvixCast2Msg(kName, kRequest, seq_), tokon(tokon_), session(session_), ctrl(ctrl_), value(value_) {}

const MsgSpec& OvixCast2Update::spec() const { return kSpec; }
