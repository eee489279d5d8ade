/*
 * Supplies the key table and constructors of the loss report; with no detail key in its spec, a
 * complete decode logs nothing through logDetail.
 */
#include "core/ovixcast2/ovixcast2_media_status.h"

#include "core/ovixcast2/ovixcast2_msg_key.h"

namespace {

using M = OvixCast2MediaStatus;
const MsgKey kKeys[] = {
    msgKey<&M::tokon>("tokon", kReq, KeyWrite::Always, "OvixCast2MediaStatus decode failed,no tokon para"),
    msgKey<&M::seq>("seq", kReq, KeyWrite::Always, "OvixCast2MediaStatus decode  failed,no seq para"),
    msgKey<&M::session>("session", kOpt),
    msgKey<&M::audio_loserate>("audio_loserate", kOpt),
    msgKey<&M::video_loserate>("video_loserate", kOpt),
};
const MsgSpec kSpec = msgSpec("OvixCast2MediaStatus", kKeys);

}  // namespace

OvixCast2MediaStatus::OvixCast2MediaStatus() : OvixCast2Msg(kName, kRequest) {}

// The 16-bit rates widen into int32_t fields, because a uint16_t field in the key table would fail
// the static_assert in keyTypeOf.
OvixCast2MediaStatus::OvixCast2MediaStatus(const std::string& tokon_, int32_t seq_, int32_t session_,
                                           uint16_t audio_loserate_, uint16_t video_loserate_)
    : OvixCast2Msg(kName, kRequest, seq_),
      tokon(tokon_),
      session(session_),
      audio_loserate(audio_loserate_),
      video_loserate(video_loserate_) {}

const MsgSpec& OvixCast2MediaStatus::spec() const { return kSpec; }
