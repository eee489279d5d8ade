/*
 * Binds the fields of an "update_media" request to their keys in one static table that spec()
 * hands to the OvixCast2Msg base, with the video format as the one optional entry.
 */
#include "core/ovixcast2/ovixcast2_update_media.h"

#include "core/ovixcast2/ovixcast2_msg_key.h"

namespace {

using M = OvixCast2UpdateMedia;
const MsgKey kKeys[] = {
    msgKey<&M::tokon>("tokon", kReq, KeyWrite::Always, "OvixCast2UpdateMedia decode failed,no tokon para"),
    msgKey<&M::seq>("seq", kReq, KeyWrite::Always, "OvixCast2UpdateMedia decode  failed,no seq para"),
    msgKey<&M::session>("session", kReq, KeyWrite::Always,
                        "OvixCast2UpdateMedia decode failed,no session para"),
    // Without a format the request is still handled (the call user gets none).
    msgKey<&M::v_media>("v_media", kOpt, KeyWrite::IfPresentElseWarn,
                        "OvixCast2UpdateMedia decode  failed,no _videoMediaInfo para", LOG_ERROR),
};
const MsgSpec kSpec = msgSpec("OvixCast2UpdateMedia", kKeys);

}  // namespace

OvixCast2UpdateMedia::OvixCast2UpdateMedia() : OvixCast2Msg(kName, kRequest) {}

// session comes before seq, the reverse of OvixCast2UpdateMediaRsp; both are int32_t, so a mix-up
// compiles.
OvixCast2UpdateMedia::OvixCast2UpdateMedia(const std::string& tokon_, int32_t session_, int32_t seq_,
                                           const VideoMediaInfo* media)
    : OvixCast2Msg(kName, kRequest, seq_), tokon(tokon_), session(session_) {
  // A null media leaves v_media empty, which is why its key is optional. Otherwise the message
  // owns its own record, and the caller's may change or go away.
  if (media != nullptr) v_media = std::make_unique<VideoMediaInfo>(*media);
}

const MsgSpec& OvixCast2UpdateMedia::spec() const { return kSpec; }
