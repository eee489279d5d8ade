/*
 * Passes each timer expiry to the acceptor; returning 0 keeps the timer repeating.
 */
#include "core/ovixcast/udp_conn_check_handler.h"

#include "core/ovixcast/udp_acceptornew.h"

namespace cm {

int UdpConnCheckHandler::handle_timeout(const ACE_Time_Value&, const void*) {
  m_acceptor->checkIdleConnections();
  return 0;
}

}  // namespace cm
