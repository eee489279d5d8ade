/*
 * Drives one accepted socket on its reactor thread: open prepares and registers it and posts a
 * notice for the handler, after which reads, write readiness and the end go to m_user. The reactor
 * paths clear m_opened before calling onClose, so the end is not reported twice. Releasing the
 * connection through asyncDelete is then the user's part; without a user, releaseUnclaimed does
 * it. close() shuts the socket without telling the user, while close(u_long) goes through
 * handle_close.
 */
#include "core/ovixcast/tcp_connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

#include "common/logger.h"
#include "core/ovixcast/close_reason.h"
#include "core/ovixcast/i_tcp_connection_user.h"
#include "core/ovixcast/new_connection_event.h"
#include "core/ovixcast/tcp_acceptor.h"
#include "framework/io_thread.h"
#include "platform/close_on_exec.h"
#include "platform/tick_count.h"

namespace cm {
namespace {

// A silent peer is given up after about 30 + 10 * 5 = 80 seconds.
constexpr int kKeepAliveIdleSeconds = 30;
constexpr int kKeepAliveIntervalSeconds = 5;
constexpr int kKeepAliveProbes = 10;
constexpr size_t kPeerNameLength = 256;

bool wouldBlock(int error) { return error == EWOULDBLOCK || error == EAGAIN; }

}  // namespace

TcpConnection::TcpConnection(INewConnectionHandler* handler, IOThread* ioThread)
    : m_newConnHandler(handler), m_ioThread(ioThread) {
  reactor(ioThread ? ioThread->getReactor() : nullptr);
  LOG_D("TcpConnection %p ", static_cast<void*>(this));
}

TcpConnection::TcpConnection(ACE_Thread_Manager* threadManager)
    : ACE_Svc_Handler<ACE_SOCK_Stream, ACE_NULL_SYNCH>(threadManager) {}

TcpConnection::~TcpConnection() {
  LOG_D("~TcpConnection %p ", static_cast<void*>(this));
  // The posted notice refers to this object, so it is cancelled before the rest is torn down. The
  // close below does nothing if it already ran.
  cancelNotice();
  if (m_acceptor) m_acceptor->forgetConnection(this);
  close();
  LOG_D("~TcpConnection %p done", static_cast<void*>(this));
  // Already out of the reactor; keeps ACE's own teardown from touching a reactor that may be gone.
  reactor(nullptr);
}

int TcpConnection::open(void*) {
  if (m_opened) {
    LOG_E("the connection obj already open!");
    return -1;
  }
  m_opened = true;
  // Tells handle_close that the accept got as far as open. With m_opened set as well, a -1 from a
  // step below makes handle_close release the connection.
  m_openAttempted = true;

  // Filled in before admit, which compares the peer address and the opening time.
  peer().get_remote_addr(m_peerAddr);
  char name[kPeerNameLength] = {0};
  if (m_peerAddr.addr_to_string(name, sizeof(name), 1) == 0) m_peerName = name;
  m_openedAtMs = platform::tickCountMs();
  // Over a bound with nothing to make room: ACE's acceptor closes it through close(flags).
  if (m_acceptor && !m_acceptor->admit(this)) return -1;
  const int fd = static_cast<int>(get_handle());
  platform::setCloseOnExec(fd);
  LOG_D("New connection from %p %s fd:%d", static_cast<void*>(this), m_peerName.c_str(), fd);

  // The reactor thread must not block in send; a full socket has to answer EAGAIN so that the rest
  // can wait for write readiness.
  if (peer().enable(ACE_NONBLOCK) != 0) LOG_E("can't set socket to NONBLOCK!");
  int on = 1;
  if (peer().set_option(SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0)
    LOG_E("can't set socket SO_KEEPALIVE!");

  int idle = kKeepAliveIdleSeconds;
  int interval = kKeepAliveIntervalSeconds;
  int probes = kKeepAliveProbes;
  if (peer().set_option(IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle)) != 0 ||
      peer().set_option(IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval)) != 0 ||
      peer().set_option(IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof(probes)) != 0) {
    LOG_E("WSAIoctl failed: %d/n", errno);
    return -1;
  }

  // Write readiness is asked for only while data waits, or the select loop would spin.
  if (!reactor() ||
      reactor()->register_handler(this, ACE_Event_Handler::READ_MASK | ACE_Event_Handler::EXCEPT_MASK) != 0) {
    LOG_E("new connection, register handle failed.");
    return -1;
  }

  LOG_D("new connection from %s, obj=%p fd:%d", m_peerName.c_str(), static_cast<void*>(this), fd);
  auto* notice = new NewConnectionEvent(m_newConnHandler, this);
  m_pendingNotice = notice;
  if (!m_ioThread || m_ioThread->postEvent(notice) != 0) {
    m_pendingNotice = nullptr;
    notice->cancel();
    delete notice;
    // ACE's acceptor then closes it through close(flags), which releases it.
    LOG_E("new connection from %s, notice not posted.", m_peerName.c_str());
    return -1;
  }
  return 0;
}

int TcpConnection::handle_input(ACE_HANDLE) {
  if (!m_ioThread) return -1;
  // The buffer belongs to the thread, not to this connection, so the user has to copy what it
  // keeps beyond onData.
  char* buffer = m_ioThread->receiveBuffer();
  const ssize_t n = peer().recv(buffer, IOThread::kReceiveBufferSize);
  const int fd = static_cast<int>(get_handle());
  if (n > 0) {
    // The user may release this connection from inside the call; nothing of it is touched after.
    if (m_user) m_user->onData(buffer, static_cast<unsigned>(n));
    return 0;
  }
  if (n == 0) {
    LOG_I("Socket fd:%d [%s] closed by peer end . connection %p", fd, m_peerName.c_str(),
          static_cast<void*>(this));
    // Answering -1 makes the reactor drop the handler and call handle_close, which tells the user.
    return -1;
  }
  const int error = errno;
  LOG_E("Socket fd:%d [%s] read error:%d, will be closed. connection %p", fd, m_peerName.c_str(), error,
        static_cast<void*>(this));
  if (wouldBlock(error)) {
    LOG_E("Socket fd:%d [%s] read error:%d, should read again.connection %p", fd, m_peerName.c_str(), error,
          static_cast<void*>(this));
    return 0;
  }
  return -1;
}

// Write readiness stays on after this call until cancelWrite, which the session calls once nothing
// waits.
int TcpConnection::handle_output(ACE_HANDLE) {
  if (m_user) m_user->onWritable();
  return 0;
}

int TcpConnection::handle_exception(ACE_HANDLE) {
  LOG_I("Connection handle_exception, remote %s", m_peerName.c_str());
  if (m_opened) {
    // Cleared before the call, as onClose can lead to the deletion of this object, and no member
    // may be touched after it.
    m_opened = false;
    if (m_user) {
      m_user->onClose(kCloseConnectionEnded);
      return 0;
    }
    releaseUnclaimed();
    return 0;
  }
  if (!m_openAttempted) releaseUnclaimed();
  return 0;
}

// Reached from the reactor after a handler answered -1 and from ACE through close(u_long). Once
// m_opened is clear and an open was attempted, a further call just logs.
int TcpConnection::handle_close(ACE_HANDLE, ACE_Reactor_Mask) {
  LOG_I("Connection closed, remote %s fd=%d", m_peerName.c_str(), static_cast<int>(get_handle()));
  if (m_opened) {
    m_opened = false;
    if (m_user) {
      m_user->onClose(kCloseConnectionEnded);
      return 0;
    }
    // Opened but never taken over (its open failed): nobody else will release it.
    LOG_E("handle_close no user");
    releaseUnclaimed();
    return -1;
  }
  // Its accept failed before open: release it quietly, nobody is to hear of it.
  if (!m_openAttempted) releaseUnclaimed();
  return 0;
}

int TcpConnection::handle_signal(int, siginfo_t*, ucontext_t*) { return -1; }

// ACE calls this when an accept or open fails; going through handle_close leaves the deletion to
// asyncDelete.
int TcpConnection::close(u_long) { return handle_close(get_handle(), ACE_Event_Handler::ALL_EVENTS_MASK); }

int TcpConnection::execute() {
  LOG_D("async delete TcpConnection %p", static_cast<void*>(this));
  return 0;
}

ssize_t TcpConnection::send(const char* data, unsigned len) {
  // A peer that reset the connection must give EPIPE, not a process-ending SIGPIPE.
  return peer().send(data, len, MSG_NOSIGNAL);
}

int TcpConnection::scheduleWrite() {
  if (!reactor()) return -2;
  reactor()->schedule_wakeup(this, ACE_Event_Handler::WRITE_MASK);
  return 0;
}

int TcpConnection::cancelWrite() {
  if (!reactor()) return -2;
  reactor()->cancel_wakeup(this, ACE_Event_Handler::WRITE_MASK);
  return 0;
}

void TcpConnection::close() {
  LOG_I("close connection %p m_closed:%d", static_cast<void*>(this), m_closed ? 1 : 0);
  if (m_closed) return;
  if (reactor() && get_handle() != ACE_INVALID_HANDLE) {
    // Done while the handle is still valid, and with DONT_CALL so that the reactor does not call
    // handle_close from inside this close.
    reactor()->remove_handler(this, ACE_Event_Handler::ALL_EVENTS_MASK | ACE_Event_Handler::DONT_CALL);
  }
  m_opened = false;
  peer().close();
  m_closed = true;
}

// The connection posts itself as the event, so it can be released from inside its own handlers
// without being freed under them. If the post fails it is gone on return, so callers must not
// touch it again.
void TcpConnection::asyncDelete() {
  if (!m_ioThread || m_deletePosted) return;
  m_deletePosted = true;
  cancelNotice();
  if (m_ioThread->postEvent(this) != 0) {
    // Its thread no longer runs posted work, so the deletion cannot wait for it.
    LOG_I("TcpConnection %p deleted at once, its thread is not running", static_cast<void*>(this));
    delete this;
  }
}

// The notice is cancelled before the socket closes, so it cannot hand over a connection on its way
// out.
void TcpConnection::releaseUnclaimed() {
  if (m_deletePosted) return;
  cancelNotice();
  m_user = nullptr;
  close();
  asyncDelete();
}

void TcpConnection::cancelNotice() {
  if (!m_pendingNotice) return;
  m_pendingNotice->cancel();
  m_pendingNotice = nullptr;
}

bool TcpConnection::established() const { return m_user != nullptr && m_user->established(); }

void TcpConnection::shed() {
  if (m_deletePosted) return;
  if (m_user && m_opened) {
    // close clears m_opened and keeps the reactor quiet, so the user hears of the end through the
    // call below and not a second time.
    close();
    m_user->onClose(kCloseConnectionEnded);
    return;  // its user releases it
  }
  releaseUnclaimed();
}

void TcpConnection::onAcceptorGone() {
  // Cleared first, so the destructor, which may run later, does not call forgetConnection on a
  // destroyed acceptor.
  m_acceptor = nullptr;
  m_newConnHandler = nullptr;
  if (m_deletePosted) return;
  if (m_user) {
    if (m_opened) {
      m_opened = false;
      m_user->onClose(kCloseConnectionEnded);
    }
    return;  // its user releases it
  }
  releaseUnclaimed();
}

}  // namespace cm
