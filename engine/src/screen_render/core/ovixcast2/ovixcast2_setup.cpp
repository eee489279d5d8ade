/*
 * Ties the JSON keys of a setup message to the members of OvixCast2Setup through one constant
 * table, which spec() hands to the message base class. The constructors fill a message to be sent,
 * while a received one starts empty and is decoded. Video formats are added afterwards, either as
 * one held object or as a list.
 */
#include "core/ovixcast2/ovixcast2_setup.h"

#include "core/ovixcast2/ovixcast2_msg_key.h"

namespace {

using M = OvixCast2Setup;
// The seven kReq keys are the same seven that OvixCast2SetupChecks::isComplete reads again from
// the JSON. A key made required here must be added there too, or a setup without it would still
// count as complete.
const MsgKey kKeys[] = {
    msgKey<&M::tokon>("tokon", kReq, KeyWrite::Always, "OvixCast2Setup decode  failed,no session para"),
    msgKey<&M::name>("name", kReq, KeyWrite::Always, "OvixCast2Setup decode  failed,no name para"),
    msgKey<&M::pin>("pin", kReq, KeyWrite::Always, "OvixCast2Setup decode  failed,no pin para"),
    msgKey<&M::seq>("seq", kReq, KeyWrite::Always, "OvixCast2Setup decode  failed,no seq para"),
    msgKey<&M::vport>("vport", kReq, KeyWrite::Always, "OvixCast2Setup decode  failed,no vport para"),
    msgKey<&M::aport>("aport", kReq, KeyWrite::Always, "OvixCast2Setup decode  failed,no aport para"),
    msgKey<&M::mport>("mport", kOpt, KeyWrite::IfPositive),
    msgKey<&M::device_type>("device_type", kReq, KeyWrite::Always,
                            "OvixCast2Setup decode  failed,no device_type para"),
    msgKey<&M::vtran_type>("vtran_type", kOpt),
    msgKey<&M::atran_type>("atran_type", kOpt),
    msgKey<&M::hb_interval>("hb_interval", kOpt),
    msgKey<&M::hb_attemps>("hb_attemps", kOpt),
    msgKey<&M::player_mode>("player_mode", kOpt),
    msgKey<&M::mac>("mac", kOpt),
    msgKey<&M::extinfo>("extinfo", kOpt),
    msgKey<&M::v_tran_ft>("v_tran_ft", kOpt),
    msgKey<&M::a_tran_ft>("a_tran_ft", kOpt),
    msgKey<&M::cast_type>("cast_type", kOpt),
    msgKey<&M::v_media>("v_media", kOpt, KeyWrite::IfPresent),
    msgKey<&M::video_codecs>("video_codecs", kOpt),
    msgKey<&M::ext_ft>("ext_ft", kOpt, KeyWrite::IfPositive),
};
// Must stay below kKeys: objects of one file are initialised in the order of their definitions,
// and the spec is built from that array.
const MsgSpec kSpec = msgSpec("OvixCast2Setup", kKeys);

}  // namespace

OvixCast2Setup::OvixCast2Setup() : OvixCast2Msg(kName, kRequest) {}

// Passes 0 for mport. The third number here is seq, but in the longer form it is mport and seq
// comes fourth; all are int32_t, so a mix-up still compiles.
OvixCast2Setup::OvixCast2Setup(const std::string& tokon_, const std::string& name_, const std::string& pin_,
                               int32_t vport_, int32_t aport_, int32_t seq_, int32_t device_type_,
                               int32_t vtran_type_, int32_t atran_type_, int32_t player_mode_)
    : OvixCast2Setup(tokon_, name_, pin_, vport_, aport_, 0, seq_, device_type_, vtran_type_, atran_type_,
                     player_mode_) {}

// Members without an argument, such as hb_interval, mac and extinfo, keep their defaults and are
// set by the caller afterwards.
OvixCast2Setup::OvixCast2Setup(const std::string& tokon_, const std::string& name_, const std::string& pin_,
                               int32_t vport_, int32_t aport_, int32_t mport_, int32_t seq_,
                               int32_t device_type_, int32_t vtran_type_, int32_t atran_type_,
                               int32_t player_mode_)
    : OvixCast2Msg(kName, kRequest, seq_),
      tokon(tokon_),
      name(name_),
      pin(pin_),
      vport(vport_),
      aport(aport_),
      mport(mport_),
      device_type(device_type_),
      vtran_type(vtran_type_),
      atran_type(atran_type_),
      player_mode(player_mode_) {}

// An object already held is filled again, not replaced, so a second call leaves one format, not
// two.
void OvixCast2Setup::setVideoMedia(const VideoMediaInfo& media) {
  if (!v_media) v_media = std::make_unique<VideoMediaInfo>();
  v_media->copy(media);
}

// Nothing looks for duplicates: the same format added twice stands in the list twice.
void OvixCast2Setup::addVideoCodec(const VideoMediaInfo& media) {
  video_codecs.push_back(std::make_shared<VideoMediaInfo>(media));
}

const MsgSpec& OvixCast2Setup::spec() const { return kSpec; }
