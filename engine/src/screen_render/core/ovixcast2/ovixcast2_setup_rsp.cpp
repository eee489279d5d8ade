/*
 * Ties the JSON keys of the answer to a setup to the members of OvixCast2SetupRsp, by the same
 * kind of table as the setup itself. The constructors build a complete answer, and a default one
 * is filled in by its user, as fillRefusal does.
 */
#include "core/ovixcast2/ovixcast2_setup_rsp.h"

#include "core/ovixcast2/ovixcast2_msg_key.h"

namespace {

using M = OvixCast2SetupRsp;
// v_media is the one key marked NotRead: it can be sent, but decoding does not take it from the
// JSON.
const MsgKey kKeys[] = {
    msgKey<&M::tokon>("tokon", kReq, KeyWrite::Always, "OvixCast2SetupRsp decode  failed,no session para"),
    msgKey<&M::ip>("ip", kReq, KeyWrite::Always, "OvixCast2SetupRsp decode  failed,no ip para"),
    msgKey<&M::seq>("seq", kReq, KeyWrite::Always, "OvixCast2SetupRsp decode  failed,no seq para"),
    msgKey<&M::vport>("vport", kReq, KeyWrite::Always, "OvixCast2SetupRsp decode  failed,no vport para"),
    msgKey<&M::aport>("aport", kReq, KeyWrite::Always, "OvixCast2SetupRsp decode  failed,no aport para"),
    msgKey<&M::mport>("mport", kOpt, KeyWrite::Always, "OvixCast2SetupRsp decode  failed,no mport para",
                      LOG_WARN),
    msgKey<&M::error>("error", kReq, KeyWrite::Always, "OvixCast2SetupRsp decode  failed,no error para"),
    msgKey<&M::session>("session", kReq),
    msgKey<&M::v_tran_ft>("v_tran_ft", kOpt),
    msgKey<&M::a_tran_ft>("a_tran_ft", kOpt),
    msgKey<&M::v_media>("v_media", KeyRead::NotRead, KeyWrite::IfPresent),
};
// Built from kKeys, so it has to be defined after it.
const MsgSpec kSpec = msgSpec("OvixCast2SetupRsp", kKeys);

}  // namespace

// The error member starts at 0, so whoever refuses a call must set it.
OvixCast2SetupRsp::OvixCast2SetupRsp() : OvixCast2Msg(kName, kResponse) {}

// Here error comes second, and seq and session come last; the numbers share one type, so a wrong
// order compiles.
OvixCast2SetupRsp::OvixCast2SetupRsp(const std::string& tokon_, int32_t error_, const std::string& ip_,
                                     int32_t vport_, int32_t aport_, int32_t mport_, int32_t seq_,
                                     int32_t session_)
    : OvixCast2SetupRsp(tokon_, error_, ip_, vport_, aport_, mport_, seq_, session_, nullptr) {}

OvixCast2SetupRsp::OvixCast2SetupRsp(const std::string& tokon_, int32_t error_, const std::string& ip_,
                                     int32_t vport_, int32_t aport_, int32_t mport_, int32_t seq_,
                                     int32_t session_, const VideoMediaInfo* media)
    : OvixCast2Msg(kName, kResponse, seq_),
      tokon(tokon_),
      ip(ip_),
      vport(vport_),
      aport(aport_),
      mport(mport_),
      error(error_),
      session(session_) {
  // The response owns its copy, so media may point to an object that ends before the answer is
  // sent.
  if (media != nullptr) v_media = std::make_unique<VideoMediaInfo>(*media);
}

const MsgSpec& OvixCast2SetupRsp::spec() const { return kSpec; }
