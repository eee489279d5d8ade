#include "core/probe_service/probe_http_server.h"

#include <arpa/inet.h>
#include <civetweb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "common/logger.h"

namespace {

// Enough for the capped WebSocket connections, the one that pushes the oldest out, and probes beside them.
constexpr char kConnectionThreads[] = "24";
// How quickly an evicted or stopping WebSocket connection notices that it must end.
constexpr char kWebSocketTimeoutMs[] = "100";

bool containsNoCase(const char* text, const char* word) {
  if (!text) return false;
  size_t n = strlen(word);
  for (const char* p = text; *p; ++p) {
    if (strncasecmp(p, word, n) == 0) return true;
  }
  return false;
}

ProbeHttpRequest requestOf(mg_connection* conn) {
  const mg_request_info* info = mg_get_request_info(conn);
  ProbeHttpRequest request;
  request.method = info->request_method ? info->request_method : "";
  request.path = info->request_uri ? info->request_uri : "";
  if (const char* host = mg_get_header(conn, "Host")) request.host = host;
  const char* key = mg_get_header(conn, "Sec-WebSocket-Key");
  const char* version = mg_get_header(conn, "Sec-WebSocket-Version");
  request.hasWebSocketKey = key != nullptr;
  // The library upgrades only a request that carries all of these.
  request.webSocketHandshake = key && version && strcmp(version, "13") == 0 &&
                               containsNoCase(mg_get_header(conn, "Connection"), "upgrade") &&
                               containsNoCase(mg_get_header(conn, "Upgrade"), "websocket");
  return request;
}

// A connection attempt that wakes the library's accept loop.
void knock(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  close(fd);
}

ProbeHttpServer* serverOf(const mg_connection* conn) {
  return static_cast<ProbeHttpServer*>(mg_get_user_data(mg_get_context(conn)));
}

}  // namespace

ProbeHttpServer::ProbeHttpServer() { mg_init_library(MG_FEATURES_WEBSOCKET); }

ProbeHttpServer::~ProbeHttpServer() {
  // Connection threads waiting for an answer must be let go before the library joins them.
  closeQueue();
  if (ctx_) {
    // civetweb 1.15 looks at its stop flag only every 2 s while no connection arrives.
    std::atomic<bool> stopped{false};
    std::thread waker([&] {
      while (!stopped) {
        knock(port_);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    mg_stop(ctx_);
    stopped = true;
    waker.join();
  }
  mg_exit_library();
}

bool ProbeHttpServer::listen(const std::string& address, uint16_t port, Handler handler) {
  if (ctx_) return false;
  handler_ = std::move(handler);
  std::string ports = address + ":" + std::to_string(port);
  const char* options[] = {"listening_ports",      ports.c_str(),       "num_threads",          kConnectionThreads,
                           "enable_keep_alive",    "yes",               "websocket_timeout_ms", kWebSocketTimeoutMs,
                           "request_timeout_ms",   "10000",             nullptr};
  mg_callbacks callbacks{};
  callbacks.begin_request = &ProbeHttpServer::onBeginRequest;
  callbacks.log_message = &ProbeHttpServer::onLogMessage;
  ctx_ = mg_start(&callbacks, this, options);
  if (!ctx_) return false;
  port_ = port;
  mg_set_request_handler(ctx_, "/v2/ipc$", &ProbeHttpServer::onIpcRequest, this);
  mg_set_websocket_handler(ctx_, "/v2/ipc$", &ProbeHttpServer::onWebSocketConnect,
                           &ProbeHttpServer::onWebSocketReady, &ProbeHttpServer::onWebSocketData,
                           &ProbeHttpServer::onWebSocketClose, this);
  return true;
}

void ProbeHttpServer::poll(std::chrono::milliseconds timeout) {
  std::vector<Pending*> batch;
  {
    std::unique_lock<std::mutex> lock(m_);
    arrived_.wait_for(lock, timeout, [&] { return !queue_.empty() || closed_; });
    for (Pending* pending : queue_) pending->taken = true;
    batch.assign(queue_.begin(), queue_.end());
    queue_.clear();
  }
  if (batch.empty()) return;
  for (Pending* pending : batch) pending->reply = handler_(*pending->request);
  {
    std::lock_guard<std::mutex> lock(m_);
    for (Pending* pending : batch) pending->done = true;
  }
  answered_.notify_all();
}

bool ProbeHttpServer::decide(const ProbeHttpRequest& request, ProbeHttpReply* reply) {
  Pending pending{&request, {}, false, false};
  std::unique_lock<std::mutex> lock(m_);
  if (closed_) return false;
  queue_.push_back(&pending);
  arrived_.notify_one();
  // A request the poller has taken is always finished, so it never outlives this frame.
  answered_.wait(lock, [&] { return pending.done || (closed_ && !pending.taken); });
  if (!pending.done) {
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (*it == &pending) {
        queue_.erase(it);
        break;
      }
    }
    return false;
  }
  *reply = std::move(pending.reply);
  return true;
}

void ProbeHttpServer::closeQueue() {
  {
    std::lock_guard<std::mutex> lock(m_);
    closed_ = true;
  }
  arrived_.notify_all();
  answered_.notify_all();
}

int ProbeHttpServer::send(mg_connection* conn, const ProbeHttpReply& reply) {
  mg_write(conn, reply.bytes.data(), reply.bytes.size());
  if (reply.close) mg_disable_connection_keep_alive(conn);
  return reply.status > 0 ? reply.status : 1;
}

int ProbeHttpServer::onBeginRequest(mg_connection* conn) {
  ProbeHttpServer* self = serverOf(conn);
  ProbeHttpReply reply;
  if (!self->decide(requestOf(conn), &reply)) {
    // Stopping: the request goes unanswered and the connection closes.
    mg_disable_connection_keep_alive(conn);
    return 1;
  }
  if (reply.kind == ProbeHttpReply::Kind::UpgradeWebSocket) return 0;
  return send(conn, reply);
}

int ProbeHttpServer::onIpcRequest(mg_connection* conn, void* self) {
  // Reached only when the library declined an upgrade that was judged complete: decide it as a plain request.
  ProbeHttpRequest request = requestOf(conn);
  request.webSocketHandshake = false;
  ProbeHttpReply reply;
  if (!static_cast<ProbeHttpServer*>(self)->decide(request, &reply) ||
      reply.kind == ProbeHttpReply::Kind::UpgradeWebSocket) {
    mg_disable_connection_keep_alive(conn);
    return 1;
  }
  return send(conn, reply);
}

int ProbeHttpServer::onLogMessage(const mg_connection* /*conn*/, const char* message) {
  LOG_D("http: %s", message);
  return 1;
}

int ProbeHttpServer::onWebSocketConnect(const mg_connection* /*conn*/, void* /*self*/) { return 0; }

void ProbeHttpServer::onWebSocketReady(mg_connection* conn, void* self) {
  static_cast<ProbeHttpServer*>(self)->webSockets_.opened(conn);
}

int ProbeHttpServer::onWebSocketData(mg_connection* /*conn*/, int /*bits*/, char* /*data*/, size_t /*length*/,
                                     void* /*self*/) {
  // What arrives on "/v2/ipc" is not used; keeping the connection open is all a sender expects.
  return 1;
}

void ProbeHttpServer::onWebSocketClose(const mg_connection* conn, void* self) {
  static_cast<ProbeHttpServer*>(self)->webSockets_.closed(conn);
}
