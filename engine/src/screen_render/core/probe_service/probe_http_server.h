#pragma once
// The probe service's embedded HTTP server (civetweb). The library parses on
// its own connection threads; every complete request is handed to the thread
// that polls, which decides the answer, so requests are decided one at a time.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "core/probe_service/probe_http_message.h"
#include "core/probe_service/probe_websocket_set.h"

struct mg_context;
struct mg_connection;

class ProbeHttpServer {
 public:
  using Handler = std::function<ProbeHttpReply(const ProbeHttpRequest&)>;

  static constexpr size_t kMaxWebSockets = 16;

  ProbeHttpServer();
  // Closes the listener and every open connection.
  ~ProbeHttpServer();
  ProbeHttpServer(const ProbeHttpServer&) = delete;
  ProbeHttpServer& operator=(const ProbeHttpServer&) = delete;

  // false when the address cannot be bound.
  bool listen(const std::string& address, uint16_t port, Handler handler);
  // Decides the requests that arrived, waiting up to `timeout` for one.
  void poll(std::chrono::milliseconds timeout);

 private:
  struct Pending {
    const ProbeHttpRequest* request;
    ProbeHttpReply reply;
    bool taken = false;
    bool done = false;
  };

  static int onBeginRequest(mg_connection* conn);
  static int onIpcRequest(mg_connection* conn, void* self);
  static int onLogMessage(const mg_connection* conn, const char* message);
  static int onWebSocketConnect(const mg_connection* conn, void* self);
  static void onWebSocketReady(mg_connection* conn, void* self);
  static int onWebSocketData(mg_connection* conn, int bits, char* data, size_t length, void* self);
  static void onWebSocketClose(const mg_connection* conn, void* self);

  // Waits for the polling thread's answer; false once the server is closing.
  bool decide(const ProbeHttpRequest& request, ProbeHttpReply* reply);
  static int send(mg_connection* conn, const ProbeHttpReply& reply);
  void closeQueue();

  mg_context* ctx_ = nullptr;
  uint16_t port_ = 0;
  Handler handler_;
  std::mutex m_;
  std::condition_variable arrived_;
  std::condition_variable answered_;
  std::deque<Pending*> queue_;
  bool closed_ = false;
  ProbeWebSocketSet webSockets_{kMaxWebSockets};
};
