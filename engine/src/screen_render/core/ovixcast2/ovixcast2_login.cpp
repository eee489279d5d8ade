/*
 * Builds and describes the login request: one key table drives both encoding and decoding in
 * OvixCast2Msg, and spec() hands that table over, while the constructors only fill the fields.
 */
#include "core/ovixcast2/ovixcast2_login.h"

#include "core/ovixcast2/ovixcast2_msg_key.h"

namespace {

using M = OvixCast2Login;
// Keys are read in this order, so a missing "pass" stops the decode with `user` filled and `seq`
// untouched.
const MsgKey kKeys[] = {
    msgKey<&M::ft>("ft", kOpt),
    msgKey<&M::user>("user", kReq),
    msgKey<&M::pass>("pass", kReq),
    msgKey<&M::seq>("seq", kReq),
    msgKey<&M::sender_id>("sender_id", kOpt, KeyWrite::IfNotEmpty),
};
// The password is never logged; the user name is.
const MsgSpec kSpec = msgSpec("OvixCast2Login", kKeys, "user");

}  // namespace

OvixCast2Login::OvixCast2Login() : OvixCast2Msg(kName, kRequest) {}

OvixCast2Login::OvixCast2Login(const std::string& user_, const std::string& pass_, int32_t seq_)
    : OvixCast2Msg(kName, kRequest, seq_), user(user_), pass(pass_) {}

OvixCast2Login::OvixCast2Login(const std::string& user_, const std::string& pass_, int32_t seq_,
                               const std::string& sender_id_)
    : OvixCast2Msg(kName, kRequest, seq_), user(user_), pass(pass_), sender_id(sender_id_) {}

const MsgSpec& OvixCast2Login::spec() const { return kSpec; }
