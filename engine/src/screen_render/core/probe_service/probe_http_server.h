#pragma once
// The probe service's embedded HTTP server: one epoll set served from poll() on the probe
// service thread. Idle or slow connections cost a descriptor, never a thread, so they
// cannot hold the probe answers back; our code writes every reply byte.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/probe_service/probe_http_message.h"
#include "core/probe_service/probe_websocket_set.h"

class ProbeHttpServer {
 public:
  using Handler = std::function<ProbeHttpReply(const ProbeHttpRequest&)>;

  static constexpr size_t kMaxWebSockets = 16;
  // Connections held at once; at the bound the connection idle longest makes room. With the
  // signalling port's own bound this keeps the process below the select reactor's 1,024
  // descriptors, and a new probe always gets in.
  static constexpr size_t kMaxConnections = 512;
  // Per source address; past it a new connection from there is closed at once.
  static constexpr size_t kMaxConnectionsPerAddress = 32;
  // An HTTP connection that sends nothing for this long is closed (WebSockets stay).
  static constexpr std::chrono::milliseconds kIdleTimeout{5000};

  ProbeHttpServer();
  // Closes the listener and every open connection.
  ~ProbeHttpServer();
  ProbeHttpServer(const ProbeHttpServer&) = delete;
  ProbeHttpServer& operator=(const ProbeHttpServer&) = delete;

  // false when the address cannot be bound.
  bool listen(const std::string& address, uint16_t port, Handler handler);
  // Serves what is ready, waiting up to `timeout` for something to arrive.
  void poll(std::chrono::milliseconds timeout);

 private:
  struct Connection;

  void acceptAll();
  void onReadable(Connection& c);
  void onWritable(Connection& c);
  // Answers the complete requests in the connection's buffer.
  void serve(Connection& c);
  void queue(Connection& c, const std::string& bytes);
  void closeConnection(int fd);
  void closeIdle();
  void makeRoom();
  void watch(Connection& c);

  int listenFd_ = -1;
  int epollFd_ = -1;
  Handler handler_;
  std::map<int, std::unique_ptr<Connection>> connections_;
  ProbeWebSocketSet webSockets_{kMaxWebSockets};
  uint64_t lastIdleSweepMs_ = 0;
  // One warning per burst of refused or evicted connections.
  bool boundWarned_ = false;
  uint64_t lastBoundMs_ = 0;
};
