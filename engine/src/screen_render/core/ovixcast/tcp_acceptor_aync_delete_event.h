#pragma once
#include <ace/Acceptor.h>
#include <ace/SOCK_Acceptor.h>

#include "core/ovixcast/tcp_connection.h"
#include "framework/i_event.h"

namespace cm {

using TcpAceAcceptor = ACE_Strategy_Acceptor<TcpConnection, ACE_SOCK_Acceptor>;

// Deletes a stopped ACE acceptor on the reactor thread, out of any upcall of its own.
class TcpAcceptorAyncDeleteEvent : public IEvent {
 public:
  explicit TcpAcceptorAyncDeleteEvent(TcpAceAcceptor* acceptor) : m_acceptor(acceptor) {}
  TcpAcceptorAyncDeleteEvent(const TcpAcceptorAyncDeleteEvent&) = delete;
  TcpAcceptorAyncDeleteEvent& operator=(const TcpAcceptorAyncDeleteEvent&) = delete;
  ~TcpAcceptorAyncDeleteEvent() override;

  int execute() override;

 private:
  TcpAceAcceptor* m_acceptor;
};

}  // namespace cm
