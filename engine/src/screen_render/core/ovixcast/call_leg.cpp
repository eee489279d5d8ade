/*
 * Turns each operation on a call into one PDU: it fills a zeroed body with the call id, encodes it
 * with PduBuilder and sends it through the session. An encoding error is returned before anything
 * is sent; otherwise the caller gets the send result. The client type selects the encoding through
 * converted(), and it starts at 0, which is not converted, so it must be set before the first PDU
 * goes out.
 */
#include "core/ovixcast/call_leg.h"

#include <vector>

#include "common/logger.h"
#include "core/ovixcast/pdu_bodies.h"
#include "core/ovixcast/pdu_builder.h"
#include "core/ovixcast/prenda_pdu.h"
#include "core/ovixcast/server_session.h"

namespace cm {

// The id is copied into the leg, so the pointer must not be null but need not outlive the
// constructor.
template <typename Session>
CallLeg<Session>::CallLeg(std::shared_ptr<Session> s, const CallID* id) : callId(*id), session(std::move(s)) {
  LOG_D("Callleg %p created for callID:[%d:%d]", static_cast<void*>(this), static_cast<int>(callId.uid),
        static_cast<int>(callId.callNo));
}

template <typename Session>
CallLeg<Session>::~CallLeg() {
  LOG_D("Callleg %p destroyed for callID:[%d:%d]", static_cast<void*>(this), static_cast<int>(callId.uid),
        static_cast<int>(callId.callNo));
}

template <typename Session>
int CallLeg<Session>::accept(const MediaDesp* desp) {
  SetupCallResp resp{};
  resp.callId = callId;
  resp.result = 0;
  // Without a description the answer goes out with all media fields zero.
  if (desp) resp.media = *desp;
  std::vector<char> out;
  PduBuilder::Step failed = PduBuilder::kNone;
  int rc = PduBuilder::build(&out, PduType::SetupCallResp, 0, resp, &PrendaPdu::encodeSetupCallResp,
                             converted(), &failed);
  if (rc != 0) {
    // The failed step only selects the log text; the error code returned is the same variable
    // either way.
    if (failed == PduBuilder::kHeader) {
      LOG_E("encode base failed.");
    } else {
      LOG_E("encodeSetupCallResp failed.");
    }
    return rc;
  }
  rc = session->send(out.data(), static_cast<unsigned>(out.size()));
  LOG_I("Accept call [%d:%d], result=%d", static_cast<int>(callId.uid), static_cast<int>(callId.callNo), rc);
  return rc;
}

// Uses the same PDU type as accept, told apart by a result that carries the reason. The value
// given to the builder is a fixed -14, whatever the reason.
template <typename Session>
int CallLeg<Session>::reject(int reason) {
  SetupCallResp resp{};
  resp.callId = callId;
  resp.result = reason;
  std::vector<char> out;
  int rc = PduBuilder::build(&out, PduType::SetupCallResp, -14, resp, &PrendaPdu::encodeSetupCallResp,
                             converted());
  if (rc != 0) return rc;
  rc = session->send(out.data(), static_cast<unsigned>(out.size()));
  LOG_I("Reject call [%d:%d], result=%d", static_cast<int>(callId.uid), static_cast<int>(callId.callNo), rc);
  return rc;
}

template <typename Session>
int CallLeg<Session>::modify(const MediaDesp* desp) {
  ModifyCallRqst rqst{};
  rqst.callId = callId;
  // As in accept, a null description leaves the media zeroed.
  if (desp) rqst.media = *desp;
  std::vector<char> out;
  PduBuilder::Step failed = PduBuilder::kNone;
  int rc = PduBuilder::build(&out, PduType::ModifyCallRqst, 0, rqst, &PrendaPdu::encodeModifyCallRqst,
                             converted(), &failed);
  if (rc != 0) {
    if (failed == PduBuilder::kHeader) {
      LOG_E("update encode error [%d:%d]", static_cast<int>(callId.uid), static_cast<int>(callId.callNo));
    } else {
      LOG_E("update encodeModifyCallRqst error [%d:%d]", static_cast<int>(callId.uid),
            static_cast<int>(callId.callNo));
    }
    return rc;
  }
  rc = session->send(out.data(), static_cast<unsigned>(out.size()));
  LOG_D("Call update [%d:%d], result=%d", static_cast<int>(callId.uid), static_cast<int>(callId.callNo), rc);
  return rc;
}

// The result travels in the builder argument that accept and modify set to 0, because the body is
// filled with just the call id and the media.
template <typename Session>
int CallLeg<Session>::sendUpdateCall(int result, const MediaDesp* desp) {
  UpdateCallRqst rqst{};
  rqst.callId = callId;
  if (desp) rqst.media = *desp;
  std::vector<char> out;
  int rc = PduBuilder::build(&out, PduType::UpdateCallRqst, result, rqst, &PrendaPdu::encodeUpdateCallRqst,
                             converted());
  if (rc != 0) return rc;
  rc = session->send(out.data(), static_cast<unsigned>(out.size()));
  LOG_D("Call update [%d:%d], result=%d", static_cast<int>(callId.uid), static_cast<int>(callId.callNo), rc);
  return rc;
}

template <typename Session>
int CallLeg<Session>::hangup() {
  // Leaving the session's map may drop a holder of this leg.
  std::shared_ptr<CallLeg<Session>> keep = this->weak_from_this().lock();
  HangupCallRqst rqst{};
  rqst.callId = callId;
  std::vector<char> out;
  int rc = PduBuilder::build(&out, PduType::HangupCallRqst, 0, rqst, &PrendaPdu::encodeHangupCallRqst,
                             converted());
  // When encoding fails the leg stays in the session's map, so the call is still registered there.
  // A failed send, by contrast, does not stop the removal below.
  if (rc != 0) return rc;
  rc = session->send(out.data(), static_cast<unsigned>(out.size()));
  LOG_I("Hangup call [%d:%d], result=%d", static_cast<int>(callId.uid), static_cast<int>(callId.callNo), rc);
  // The lock yields null when no shared_ptr owns the leg, and then there is nothing to hand to the
  // session.
  if (keep) session->removeCall(keep);
  return rc;
}

template <typename Session>
int CallLeg<Session>::requestIFrame() {
  LOG_I("Request IFrame for call [%d:%d]", static_cast<int>(callId.uid), static_cast<int>(callId.callNo));
  IFrameRqst rqst{};
  rqst.callId = callId;
  std::vector<char> out;
  int rc = PduBuilder::build(&out, PduType::IFrameRqst, 0, rqst, &PrendaPdu::encodeIFrameRqst, converted());
  if (rc != 0) return rc;
  rc = session->send(out.data(), static_cast<unsigned>(out.size()));
  LOG_I("Request IFrame for call [%d:%d], result=%d", static_cast<int>(callId.uid),
        static_cast<int>(callId.callNo), rc);
  return rc;
}

// The member definitions live in this source file, so each session type needs its own
// instantiation here. The header's extern declaration relies on this one, and linking would fail
// without it.
template class CallLeg<ServerSession>;

}  // namespace cm
