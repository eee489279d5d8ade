#pragma once
#include <ace/INET_Addr.h>
#include <ace/SOCK_Dgram.h>
#include <ace/Svc_Handler.h>
#include <ace/Synch_Traits.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace cm {

class INewUdpConnectionHandler;
class IOThread;
class IUdpConnectionUser;

// One UDP peer ("a.b.c.d:port") of a UdpAcceptornew, owned by the acceptor's table. It is never
// registered with the reactor: the acceptor receives for every peer and hands datagrams on.
class UdpConnection : public ACE_Svc_Handler<ACE_SOCK_Dgram, ACE_MT_SYNCH> {
 public:
  // A peer is dropped at this many sweeps without a datagram.
  static constexpr int32_t kIdleSweepLimit = 12;

  UdpConnection(INewUdpConnectionHandler* handler, IOThread* ioThread);
  explicit UdpConnection(ACE_Thread_Manager* threadManager = nullptr);
  ~UdpConnection() override;
  UdpConnection(const UdpConnection&) = delete;
  UdpConnection& operator=(const UdpConnection&) = delete;

  int handle_input(ACE_HANDLE) override { return 0; }
  int handle_output(ACE_HANDLE) override { return 0; }
  int handle_exception(ACE_HANDLE) override { return 0; }
  int handle_close(ACE_HANDLE, ACE_Reactor_Mask) override { return 0; }
  int handle_signal(int, siginfo_t*, ucontext_t*) override { return 0; }

  int onDatagram(const char* data, unsigned len);
  int onIdleTimeout();
  // Counts one sweep; false when the peer is to be dropped.
  bool tickIdle();
  // The acceptor's datagram count at this peer's latest datagram: the smallest is the idlest.
  uint64_t lastActivity() const { return m_lastActivity; }
  void setLastActivity(uint64_t serial) { m_lastActivity = serial; }

  // One datagram to the peer: bytes sent, 0, or -1 with errno (EAGAIN: would block).
  ssize_t send(const char* data, unsigned len);
  void setUser(IUdpConnectionUser* user) { m_user = user; }
  IUdpConnectionUser* user() const { return m_user; }
  IOThread* getIOThread() const { return m_ioThread; }
  // Without effect (the connection is not registered), kept for the users' common write path.
  int scheduleWrite();
  int cancelWrite();
  // Only logs: the socket belongs to the acceptor.
  void close();

  std::string m_key;
  ACE_INET_Addr m_peerAddr;
  ACE_SOCK_Dgram m_sock;

 private:
  INewUdpConnectionHandler* m_handler = nullptr;
  IOThread* m_ioThread = nullptr;
  IUdpConnectionUser* m_user = nullptr;
  int32_t m_idleCount = 0;
  uint64_t m_lastActivity = 0;
};

}  // namespace cm
