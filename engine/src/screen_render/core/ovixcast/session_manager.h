#pragma once
#include <cstdint>
#include <list>
#include <memory>

#include "core/ovixcast/i_new_connection_handler.h"
#include "core/ovixcast/session_timeouts.h"
#include "core/ovixcast/tcp_acceptor.h"

namespace cm {

class ICallUser;
class IOThread;
class ServerSession;
class TcpConnection;

// Owns every first-generation session: one per accepted connection, numbered at
// login from 100 on and forgotten when it closes. Lives on its reactor thread.
class SessionManager final : public INewConnectionHandler {
 public:
  // The engine's one manager, created at the first call with that thread; later arguments are ignored.
  static SessionManager* instance(IOThread* ioThread);

  SessionManager(IOThread* ioThread, ICallUser* callUser,
                 const SessionTimeouts& timeouts = SessionTimeouts());
  // Only for managers a host or a test created itself; destroy it on its reactor thread.
  ~SessionManager();
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  int startListen(unsigned short port, unsigned int ip = 0);
  void onNewConnection(TcpConnection* connection) override;
  uint32_t allocUid();
  void removeSession(const std::shared_ptr<ServerSession>& session, int reason);

  const SessionTimeouts& timeouts() const { return timeouts_; }
  const std::list<std::shared_ptr<ServerSession>>& getSessions() const { return sessions; }

 private:
  IOThread* ioThread;
  TcpAcceptor acceptor;
  ICallUser* callUser;
  std::list<std::shared_ptr<ServerSession>> sessions;
  uint32_t uidCounter = 1;
  SessionTimeouts timeouts_;
};

}  // namespace cm
