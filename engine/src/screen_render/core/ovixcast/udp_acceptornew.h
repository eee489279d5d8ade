#pragma once
#include <ace/Event_Handler.h>
#include <ace/INET_Addr.h>
#include <ace/SOCK_Dgram.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace cm {

class INewUdpConnectionHandler;
class IOThread;
class UdpConnCheckHandler;
class UdpConnection;

// Owns one UDP socket and tells its peers apart by "a.b.c.d:port": each becomes a
// UdpConnection that its user sees like a TCP connection. Lives on its reactor thread.
class UdpAcceptornew : public ACE_Event_Handler {
 public:
  static constexpr unsigned kIdleSweepIntervalMs = 5000;
  // Peers held at once, and of them peers that have not logged in; at either bound the
  // idlest such peer makes room for a new one.
  static constexpr size_t kMaxPeers = 256;
  static constexpr size_t kMaxPendingPeers = 64;

  // sweepIntervalMs: spacing of the idle sweep; tests shorten it.
  UdpAcceptornew(IOThread* ioThread, INewUdpConnectionHandler* handler,
                 unsigned sweepIntervalMs = kIdleSweepIntervalMs);
  // Users of the remaining connections hear onClose(-6) before the connections go.
  ~UdpAcceptornew() override;
  UdpAcceptornew(const UdpAcceptornew&) = delete;
  UdpAcceptornew& operator=(const UdpAcceptornew&) = delete;

  // ip in host order, 0 for any. 0 listening, -1 failed (and a later call may try again).
  int startListen(unsigned short port, unsigned int ip);
  int open(const ACE_INET_Addr& local);
  void close();
  // Drops the peers silent for kIdleSweepLimit sweeps; the sweep timer runs it.
  void checkIdleConnections();

  // Datagrams longer than this are dropped; at most the thread buffer less room for a NUL.
  void setMaxDatagramSize(unsigned bytes);
  size_t peerCount() const { return udpConnSession.size(); }

  ACE_HANDLE get_handle() const override { return m_dgram.get_handle(); }
  int handle_input(ACE_HANDLE handle) override;
  int handle_output(ACE_HANDLE) override { return 0; }
  int handle_exception(ACE_HANDLE) override { return 0; }
  int handle_close(ACE_HANDLE, ACE_Reactor_Mask) override { return 0; }
  int handle_signal(int, siginfo_t*, ucontext_t*) override { return 0; }

 private:
  void releaseConnections();
  // Drops the idlest peer when a new one would pass a bound.
  void makeRoomForPeer();
  void dropPeer(const std::string& key);

  IOThread* m_ioThread;
  INewUdpConnectionHandler* m_handler;
  bool m_opened = false;
  uint16_t m_port = 0;
  ACE_INET_Addr m_addr;
  ACE_SOCK_Dgram m_dgram;
  ACE_INET_Addr m_peerAddr;
  char m_peerKey[128] = {0};
  std::map<std::string, std::shared_ptr<UdpConnection>> udpConnSession;
  int32_t m_timerId = -1;
  UdpConnCheckHandler* m_checkHandler = nullptr;
  unsigned m_sweepIntervalMs;
  size_t m_maxDatagram;
  uint64_t m_datagrams = 0;
  // One warning per burst of drops: re-armed by a sweep interval without drops.
  bool m_dropWarned = false;
  bool m_droppedSinceSweep = false;
};

}  // namespace cm
