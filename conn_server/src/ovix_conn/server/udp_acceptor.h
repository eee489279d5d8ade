#pragma once
// The server's UDP socket: reads every datagram on the loop thread and keeps one connection per peer.
#include <netinet/in.h>

#include <map>
#include <memory>
#include <string>

#include "framework/socket.h"
#include "ovix_conn/server/udp_conn_interfaces.h"
#include "ovix_conn/server/udp_connection.h"

struct event;
struct event_base;

namespace ovix_conn {

class UDPAcceptor : public UDPConnRemoveInterface {
 public:
  static constexpr int kMaxDatagram = 2047;
  // A peer silent for this many idle ticks is dropped.
  static constexpr int kIdleTicksToDrop = 7;

  UDPAcceptor(event_base* base, NewUDPConnHandlerInterface* handler, int port);
  ~UDPAcceptor() override;

  // 0 when listening; -1 on failure or when already started.
  int Start();
  // Stops listening and forgets every connection without telling their users.
  void Stop();
  void RemoveConnection(const char* key) override;

  size_t connectionCount() const { return connections_.size(); }

 private:
  static void OnReadCb(int fd, short what, void* arg);
  static void OnIdleTimerCb(int fd, short what, void* arg);
  void OnRead();
  void OnIdleTimer();

  event_base* base_;
  NewUDPConnHandlerInterface* handler_;
  bool started_ = false;
  int port_;
  std::unique_ptr<util::Socket> socket_;
  sockaddr_in source_{};
  std::map<std::string, std::shared_ptr<UDPConnection>> connections_;
  event* readEvent_ = nullptr;
  event* idleTimer_ = nullptr;
  char buffer_[kMaxDatagram + 1];
};

}  // namespace ovix_conn
