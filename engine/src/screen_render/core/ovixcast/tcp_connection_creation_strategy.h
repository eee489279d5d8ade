#pragma once
#include <ace/Strategies_T.h>

namespace cm {

class IOThread;
class TcpAcceptor;

// Creates each accepted connection with the acceptor's handler and reactor thread, and lets
// the acceptor keep track of it.
template <class SVC_HANDLER>
class TcpConnectionCreationStrategyT : public ACE_Creation_Strategy<SVC_HANDLER> {
 public:
  TcpConnectionCreationStrategyT(TcpAcceptor* acceptor, IOThread* ioThread, ACE_Reactor* reactor)
      : ACE_Creation_Strategy<SVC_HANDLER>(nullptr, reactor), m_acceptor(acceptor), m_ioThread(ioThread) {}

  // Defined in tcp_acceptor.h, where the acceptor is complete.
  int make_svc_handler(SVC_HANDLER*& sh) override;

 private:
  TcpAcceptor* m_acceptor;
  IOThread* m_ioThread;
};

}  // namespace cm
