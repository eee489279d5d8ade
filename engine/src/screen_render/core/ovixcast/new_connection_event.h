#pragma once
#include "framework/i_event.h"

namespace cm {

class INewConnectionHandler;
class TcpConnection;

// Hands an opened connection to the acceptor's handler on the reactor thread.
class NewConnectionEvent : public IEvent {
 public:
  NewConnectionEvent(INewConnectionHandler* handler, TcpConnection* connection);
  ~NewConnectionEvent() override;
  NewConnectionEvent(const NewConnectionEvent&) = delete;
  NewConnectionEvent& operator=(const NewConnectionEvent&) = delete;

  int execute() override;
  // The connection went before the notice ran; the notice then does nothing.
  void cancel() { m_connection = nullptr; }

 private:
  INewConnectionHandler* m_handler;
  TcpConnection* m_connection;
};

}  // namespace cm
