/*
 * Reports the stored reason once: the reset makes a second execute do nothing.
 */
#include "core/ovixcast2/ovixcast2_session_send_error_event.h"

#include "core/ovixcast2/ovixcast2_server_session.h"

namespace cm {

int OvixCast2SessionSendErrorEvent::execute() {
  if (m_session) m_session->OnSendErr(m_reason);
  m_session.reset();
  return 0;
}

}  // namespace cm
