/*
 * Binds the fields of an "update_media_rsp" message to their keys in one static table that spec()
 * hands to the OvixCast2Msg base, and marks the message as a response.
 */
#include "core/ovixcast2/ovixcast2_update_media_rsp.h"

#include "core/ovixcast2/ovixcast2_msg_key.h"

namespace {

using M = OvixCast2UpdateMediaRsp;
const MsgKey kKeys[] = {
    msgKey<&M::tokon>("tokon", kReq),
    msgKey<&M::seq>("seq", kReq),
    msgKey<&M::session>("session", kReq),
    msgKey<&M::error_code>("error_code", kReq),
    msgKey<&M::v_media>("v_media", kOpt, KeyWrite::IfPresentElseWarn),
};
const MsgSpec kSpec = msgSpec("OvixCast2UpdateMediaRsp", kKeys);

}  // namespace

OvixCast2UpdateMediaRsp::OvixCast2UpdateMediaRsp() : OvixCast2Msg(kName, kResponse) {}

// media is a reference, so a response built here carries a format even when error_code is not 0;
// only the default constructor leaves v_media null.
OvixCast2UpdateMediaRsp::OvixCast2UpdateMediaRsp(const std::string& tokon_, int32_t seq_, int32_t session_,
                                                 int32_t error_code_, const VideoMediaInfo& media)
    : OvixCast2Msg(kName, kResponse, seq_),
      tokon(tokon_),
      session(session_),
      error_code(error_code_),
      v_media(std::make_unique<VideoMediaInfo>(media)) {}

const MsgSpec& OvixCast2UpdateMediaRsp::spec() const { return kSpec; }
