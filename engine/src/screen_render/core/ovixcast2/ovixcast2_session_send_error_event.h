#pragma once
#include <memory>

#include "framework/i_event.h"

namespace cm {

class OvixCast2ServerSession;

// Carries a TCP session's connection error to the reactor thread's queue, so the session
// closes after the handler or send that met the error has finished. Keeps the session alive
// until it has run.
class OvixCast2SessionSendErrorEvent : public IEvent {
 public:
  OvixCast2SessionSendErrorEvent(std::shared_ptr<OvixCast2ServerSession> session, int reason)
      : m_session(std::move(session)), m_reason(reason) {}

  int execute() override;

 private:
  std::shared_ptr<OvixCast2ServerSession> m_session;
  int m_reason;
};

}  // namespace cm
