#pragma once
#include <ace/Event_Handler.h>

namespace cm {

class UdpAcceptornew;

// The repeating timer that runs the acceptor's idle sweep.
class UdpConnCheckHandler : public ACE_Event_Handler {
 public:
  explicit UdpConnCheckHandler(UdpAcceptornew* acceptor)
      : ACE_Event_Handler(nullptr, 0), m_acceptor(acceptor) {}

  int handle_timeout(const ACE_Time_Value& now, const void* arg) override;

 private:
  UdpAcceptornew* m_acceptor;
};

}  // namespace cm
