/*
 * The leg owns no connection. It holds its session weakly, locks it for the length of one
 * operation, draws the next seq from it, builds a message with the leg's token digest and session
 * id, and passes that to sendMsg(). With the session gone, an operation returns without sending
 * and without reporting a failure. setSessionId() has to run before the first operation, because
 * the messages carry m_sessionId, which starts at -1.
 */
#pragma once
// The call leg of a second-generation session: each operation the call registry drives
// becomes one message sent through the session. Session gives m_sendSeq and sendMsg().
#include <cstdint>
#include <memory>
#include <string>

#include "common/logger.h"
#include "core/ovixcast2/cast2_channel_answer.h"
#include "core/ovixcast2/ovixcast2_call.h"
#include "core/ovixcast2/ovixcast2_hangup.h"
#include "core/ovixcast2/ovixcast2_media_status.h"
#include "core/ovixcast2/ovixcast2_notify.h"
#include "core/ovixcast2/ovixcast2_setup_rsp.h"
#include "core/ovixcast2/ovixcast2_update.h"
#include "core/ovixcast2/ovixcast2_update_media.h"

namespace cm {

template <class Session>
class OvixCast2CallLeg : public OvixCast2Call {
 public:
  static constexpr int32_t kClientType = 10;

  // The registry may hold the leg after its session is gone; it then sends nothing.
  OvixCast2CallLeg(const std::string& tokon, std::weak_ptr<Session> session)
      : OvixCast2Call(tokon), m_session(std::move(session)) {}

  int32_t getClientType() const override { return m_clientType; }
  void setClientType(int32_t type) override { m_clientType = type; }
  int32_t getState() const override { return 0; }

  void reject(int32_t error) override {
    auto session = m_session.lock();
    if (!session) return;
    // Refusal and acceptance share one response type: here the error code is passed on and the
    // three ports are 0.
    OvixCast2SetupRsp rsp(m_tokon, error, "", 0, 0, 0, drawSeq(*session), m_sessionId);
    session->sendMsg(rsp);
  }

  void accept(const Cast2ChannelAnswer& answer) override {
    auto session = m_session.lock();
    if (!session) return;
    // Seq comes before the session id here, while hangup, notify and update take the session id
    // first. Both are int32_t, so the compiler will not catch a swap.
    OvixCast2SetupRsp rsp(m_tokon, 0, "", answer.vport, answer.aport, answer.mport, drawSeq(*session),
                          m_sessionId, firstFormat(answer));
    rsp.v_tran_ft = answer.v_tran_ft;
    rsp.a_tran_ft = answer.a_tran_ft;
    session->sendMsg(rsp);
  }

  int32_t hangup() override {
    auto session = m_session.lock();
    // The result is 0 here as well, so a caller cannot tell from it whether a message left.
    if (!session) return 0;
    OvixCast2Hangup msg(m_tokon, m_sessionId, drawSeq(*session));
    session->sendMsg(msg);
    return 0;
  }

  int32_t notify(int32_t status) override {
    auto session = m_session.lock();
    if (!session) return 0;
    OvixCast2Notify msg(m_tokon, m_sessionId, drawSeq(*session), status);
    session->sendMsg(msg);
    return 0;
  }

  int32_t update(int32_t ctrl, int32_t value) override {
    LOG_I("OvixCast2CallLeg<Ovix2SessionBase>::update");
    auto session = m_session.lock();
    if (!session) return 0;
    OvixCast2Update msg(m_tokon, m_sessionId, drawSeq(*session), ctrl, value);
    session->sendMsg(msg);
    return 0;
  }

  void update_media(const Cast2ChannelAnswer& answer) override {
    LOG_I("OvixCast2CallLeg<Ovix2SessionBase>::update_media");
    auto session = m_session.lock();
    if (!session) return;
    OvixCast2UpdateMedia msg(m_tokon, m_sessionId, drawSeq(*session), firstFormat(answer));
    session->sendMsg(msg);
  }

  void media_status(uint16_t audioLoss, uint16_t videoLoss) override {
    auto session = m_session.lock();
    if (!session) return;
    // Seq stands before the session id here too, as in the setup response.
    OvixCast2MediaStatus msg(m_tokon, drawSeq(*session), m_sessionId, audioLoss, videoLoss);
    session->sendMsg(msg);
  }

 private:
  // Every message the leg builds takes the session's running counter, responses included.
  static int32_t drawSeq(Session& session) { return session.m_sendSeq++; }

  // The result points into the answer's own array, so it is valid no longer than that array;
  // formats after the first are not used.
  static const VideoMediaInfo* firstFormat(const Cast2ChannelAnswer& answer) {
    return answer.v_media != nullptr && answer.v_media_count > 0 ? &answer.v_media[0] : nullptr;
  }

  std::weak_ptr<Session> m_session;
  int32_t m_clientType = kClientType;
};

}  // namespace cm
