#pragma once
#include <ace/INET_Addr.h>
#include <ace/SOCK_Stream.h>
#include <ace/Svc_Handler.h>
#include <ace/Synch_Traits.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "framework/i_event.h"

namespace cm {

class INewConnectionHandler;
class IOThread;
class ITcpConnectionUser;
class NewConnectionEvent;
class TcpAcceptor;

// One accepted TCP connection living on its reactor thread. Its user releases it with
// setUser(nullptr), close() and asyncDelete(); it is never deleted directly.
class TcpConnection : public ACE_Svc_Handler<ACE_SOCK_Stream, ACE_NULL_SYNCH>, public IEvent {
 public:
  TcpConnection(INewConnectionHandler* handler, IOThread* ioThread);
  // Needed by ACE's default creation strategy; the acceptor uses its own, so nothing calls it.
  explicit TcpConnection(ACE_Thread_Manager* threadManager = nullptr);
  ~TcpConnection() override;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // ACE handler operations.
  int open(void* arg) override;
  int handle_input(ACE_HANDLE handle) override;
  int handle_output(ACE_HANDLE handle) override;
  int handle_exception(ACE_HANDLE handle) override;
  int handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) override;
  int handle_signal(int signum, siginfo_t* info, ucontext_t* context) override;
  // ACE's close hook, called by its acceptor when an accept or an activation fails.
  int close(u_long flags) override;

  // The posted deletion.
  int execute() override;

  void setUser(ITcpConnectionUser* user) { m_user = user; }
  IOThread* getIOThread() const { return m_ioThread; }
  // One non-blocking send: bytes written, 0, or -1 with errno (EAGAIN: would block).
  ssize_t send(const char* data, unsigned len);
  int scheduleWrite();
  int cancelWrite();
  // Leaves the reactor and closes the socket; raises no onClose; idempotent.
  void close();
  void asyncDelete();

  // Past its login (a connection nobody took over yet is not).
  bool established() const;
  uint64_t openedAtMs() const { return m_openedAtMs; }
  // Open and not on its way out.
  bool live() const { return m_opened && !m_deletePosted; }
  // Closed by its acceptor to keep within a bound: the user hears onClose(-6).
  void shed();

  ACE_INET_Addr m_peerAddr;
  std::string m_peerName;

 private:
  friend class NewConnectionEvent;
  friend class TcpAcceptor;

  // Release of a connection that nobody took over: no user, no notice.
  void releaseUnclaimed();
  void cancelNotice();
  // The acceptor is going: the user hears onClose, an unclaimed connection is released.
  void onAcceptorGone();

  ITcpConnectionUser* m_user = nullptr;
  INewConnectionHandler* m_newConnHandler = nullptr;
  IOThread* m_ioThread = nullptr;
  bool m_opened = false;
  bool m_closed = false;
  // open() was attempted, so a close report is about a connection that did start.
  bool m_openAttempted = false;
  bool m_deletePosted = false;
  NewConnectionEvent* m_pendingNotice = nullptr;
  TcpAcceptor* m_acceptor = nullptr;
  uint64_t m_openedAtMs = 0;
};

}  // namespace cm
