/*
 * Carries out host requests on the loop thread: cast commands go to the session manager, a new
 * name is stored and then sent out, and pair or update records only change what later connect
 * replies contain.
 */
#include "ovix_conn/server/ovix_conn_async_events.h"

#include "common/comstruct/field_text.h"
#include "framework/logger.h"
#include "ovix_conn/server/ovix_conn_server_context.h"

namespace ovix_conn {

void OvixConnCommandAsyncEvent::run() {
  if (type_ == kStartCast) {
    ctx_.sessionManager().SendStartCastReq(sessionId_, target_);
  } else if (type_ == kEndCast) {
    ctx_.sessionManager().SendEndCastReq(sessionId_, target_);
  }
}

void OvixConnAsyncResetReceiverNameEvent::run() {
  // The context is updated before the broadcast, so a dongle that connects later gets the same
  // name in its connect reply.
  ctx_.SetBoxName(name_);
  OVIX_CONN_LOG(kLogInfo, "OvixConnAsyncResetReceiverName name:%s", name_.c_str());
  ctx_.sessionManager().SendNewBoxName(name_.c_str());
}

void OvixConnAsyncResetPairinfoEvent::run() { ctx_.SetPairInfo(info_); }

OvixConnAsyncResetUpdatePackInfoEvent::OvixConnAsyncResetUpdatePackInfoEvent(
    OvixConnServerContext& ctx, const OvixConnUpdatePackInfo& info)
    : ctx_(ctx),
      tavoFirmVer_(fieldText(info.tavoFirmVer)),
      tavoSoftVer_(fieldText(info.tavoSoftVer)),
      fileUrl_(fieldText(info.fileUrl)),
      fileMd5_(fieldText(info.fileMd5)),
      tavoModel_(info.tavoModel) {}

void OvixConnAsyncResetUpdatePackInfoEvent::run() {
  ctx_.UpdatePackRecord(tavoFirmVer_, tavoSoftVer_, fileUrl_, fileMd5_, tavoModel_);
}

}  // namespace ovix_conn
