/*
 * Serves HTTP requests on non-blocking sockets with one epoll set, driven by repeated calls to
 * poll() after listen(). Readable bytes collect in a connection's input buffer, serve() cuts
 * requests off its front and asks the handler, and queue() sends the answer or keeps what the
 * socket does not take yet. Connections that upgrade to WebSocket stay open, but their input is
 * dropped. There is no locking, so calls must not overlap. Many steps can end in
 * closeConnection(), which destroys the Connection, so callers look the descriptor up again before
 * touching it.
 */
#include "core/probe_service/probe_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/logger.h"
#include "core/probe_service/probe_http_head.h"
#include "platform/tick_count.h"

namespace {

// Fixed by the WebSocket protocol: the client appends the same text to its key and compares the
// result, so a change here breaks each handshake.
constexpr char kWebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// A handshake key is the base64 form of 16 random bytes.
constexpr size_t kWebSocketKeyLength = 24;
// 1001 "going away" as a close frame.
constexpr char kGoingAway[] = {'\x88', '\x02', '\x03', '\xe9'};
// Also sets how long the limit warnings stay quiet: ten intervals, 1000 ms.
constexpr uint64_t kIdleSweepIntervalMs = 100;
constexpr int kEventsPerWait = 256;
// Replies a peer does not read are not kept for it.
constexpr size_t kMaxPendingOutput = 256 * 1024;

bool containsNoCase(const std::string* text, const char* word) {
  if (!text) return false;
  const size_t n = strlen(word);
  for (size_t i = 0; i + n <= text->size(); ++i) {
    if (strncasecmp(text->c_str() + i, word, n) == 0) return true;
  }
  return false;
}

bool isBase64Of16Bytes(const std::string* key) {
  // Length and padding are tested first because EVP_DecodeBlock counts padding as output, so its
  // result alone would not tell 16 bytes from 17 or 18.
  if (!key || key->size() != kWebSocketKeyLength || (*key)[22] != '=' || (*key)[23] != '=') return false;
  unsigned char out[kWebSocketKeyLength] = {0};
  // 24 characters decode to 18 bytes, of which the "==" padding makes two.
  return EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(key->data()), kWebSocketKeyLength) == 18;
}

std::string acceptValue(const std::string& key) {
  const std::string joined = key + kWebSocketGuid;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
  // The 20-byte digest encodes to 4 * ((20 + 2) / 3) = 28 characters, and one more byte holds the
  // terminator.
  unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1] = {0};
  EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
  return reinterpret_cast<const char*>(encoded);
}

ProbeHttpRequest requestOf(const ProbeHttpHead& head) {
  ProbeHttpRequest request;
  request.method = head.method;
  request.path = head.path;
  if (const std::string* host = head.find("Host")) request.host = *host;
  const std::string* key = head.find("Sec-WebSocket-Key");
  const std::string* version = head.find("Sec-WebSocket-Version");
  request.hasWebSocketKey = key != nullptr;
  request.webSocketKeyValid = isBase64Of16Bytes(key);
  request.webSocketHandshake = key && version && *version == "13" &&
                               containsNoCase(head.find("Connection"), "upgrade") &&
                               containsNoCase(head.find("Upgrade"), "websocket");
  return request;
}

}  // namespace

// State of one accepted socket, owned by connections_ under its descriptor; references to it end
// with closeConnection().
struct ProbeHttpServer::Connection {
  int fd;
  // In network byte order, as accept4 gives it; only compared for equality.
  uint32_t address;
  // Moved on by received data only, not by sending.
  uint64_t lastActivityMs;
  std::string in;
  std::string out;
  // Bytes of the current request's body still to be dropped before the next head starts.
  size_t bodyToSkip = 0;
  // Stops further requests from being served; the socket closes once out is empty.
  bool closeAfterWrite = false;
  bool webSocket = false;
  // Mirrors whether EPOLLOUT is registered, which saves an epoll_ctl call when nothing changes.
  bool watchingWrite = false;
};

ProbeHttpServer::ProbeHttpServer() = default;

// Connections go first, since closeConnection() still needs the epoll descriptor to remove each
// one.
ProbeHttpServer::~ProbeHttpServer() {
  while (!connections_.empty()) closeConnection(connections_.begin()->first);
  if (listenFd_ >= 0) ::close(listenFd_);
  if (epollFd_ >= 0) ::close(epollFd_);
}

// Members are set only after each step has worked, so a failed call leaves the server not
// listening and a later one may try again. The address must be numeric IPv4; names are not
// resolved.
bool ProbeHttpServer::listen(const std::string& address, uint16_t port, Handler handler) {
  if (listenFd_ >= 0) return false;
  sockaddr_in bindAddr{};
  bindAddr.sin_family = AF_INET;
  bindAddr.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &bindAddr.sin_addr) != 1) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  // Lets a restarted process bind the port while old connections are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  const int epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&bindAddr), sizeof(bindAddr)) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 || epollFd < 0 || ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) != 0) {
    ::close(fd);
    if (epollFd >= 0) ::close(epollFd);
    return false;
  }
  listenFd_ = fd;
  epollFd_ = epollFd;
  handler_ = std::move(handler);
  return true;
}

// Waits at most the timeout, handles one batch of events and then sweeps idle connections. When
// the wait fails or is interrupted, n is -1, the loop is skipped and the sweep still runs.
void ProbeHttpServer::poll(std::chrono::milliseconds timeout) {
  if (epollFd_ < 0) return;
  epoll_event events[kEventsPerWait];
  const int n = ::epoll_wait(epollFd_, events, kEventsPerWait, static_cast<int>(timeout.count()));
  for (int i = 0; i < n; ++i) {
    const int fd = events[i].data.fd;
    if (fd == listenFd_) {
      acceptAll();
      continue;
    }
    // An earlier event in this batch may have closed this connection, so the descriptor may no
    // longer be known.
    auto it = connections_.find(fd);
    if (it == connections_.end()) continue;
    if (events[i].events & (EPOLLERR | EPOLLHUP)) {
      closeConnection(fd);
      continue;
    }
    if (events[i].events & EPOLLOUT) onWritable(*it->second);
    // Looked up again because onWritable() may have closed and freed the connection.
    it = connections_.find(fd);
    if (it != connections_.end() && (events[i].events & EPOLLIN)) onReadable(*it->second);
  }
  closeIdle();
}

void ProbeHttpServer::acceptAll() {
  for (;;) {
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    const int fd =
        ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN, or out of descriptors: the rest waits in the backlog
    }
    const uint32_t address = peer.sin_addr.s_addr;
    const uint64_t now = platform::tickCountMs();
    size_t fromAddress = 0;
    for (const auto& entry : connections_) fromAddress += entry.second->address == address;
    // Refusals and evictions refresh lastBoundMs_, so a steady flood logs one warning, and the
    // next comes only after more than 1000 ms of quiet.
    if (now - lastBoundMs_ > kIdleSweepIntervalMs * 10) boundWarned_ = false;
    if (fromAddress >= kMaxConnectionsPerAddress) {
      lastBoundMs_ = now;
      if (!boundWarned_) {
        boundWarned_ = true;
        char text[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text));
        LOG_W("http: %zu connections from %s, closing new ones", fromAddress, text);
      }
      ::close(fd);
      continue;
    }
    if (connections_.size() >= kMaxConnections) makeRoom();
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->address = address;
    c->lastActivityMs = now;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) != 0) {
      ::close(fd);
      continue;
    }
    connections_.emplace(fd, std::move(c));
  }
}

// Closes the non-WebSocket connection that has been silent longest. WebSockets are passed over
// because silence is normal for them; if nothing else is open, nothing is closed.
void ProbeHttpServer::makeRoom() {
  Connection* idlest = nullptr;
  for (const auto& entry : connections_) {
    Connection* c = entry.second.get();
    if (c->webSocket) continue;
    if (!idlest || c->lastActivityMs < idlest->lastActivityMs) idlest = c;
  }
  if (!idlest) return;
  lastBoundMs_ = platform::tickCountMs();
  if (!boundWarned_) {
    boundWarned_ = true;
    LOG_W("http: %zu connections, closing the idlest", connections_.size());
  }
  closeConnection(idlest->fd);
}

void ProbeHttpServer::onReadable(Connection& c) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(c.fd, buffer, sizeof(buffer), 0);
    if (n > 0) {
      c.lastActivityMs = platform::tickCountMs();
      // What arrives on "/v2/ipc" is not used; the connection only has to stay open.
      if (!c.webSocket) c.in.append(buffer, static_cast<size_t>(n));
      // One pass stops above 16384 + 4096 = 20480 buffered bytes, more than the largest head. The
      // rest waits in the socket, and level-triggered epoll reports it again at the next poll.
      if (c.in.size() > ProbeHttpHead::kMaxHeadBytes + sizeof(buffer)) break;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 && errno == EINTR) continue;
    closeConnection(c.fd);  // the peer left, or the read failed
    return;
  }
  if (!c.webSocket && !c.closeAfterWrite) serve(c);
}

// Loops because one read may bring several requests, which are answered in order. fd is copied up
// front: queue() can free c, after which only the copy may be used to check.
void ProbeHttpServer::serve(Connection& c) {
  const int fd = c.fd;
  while (!c.in.empty() && !c.closeAfterWrite && !c.webSocket) {
    // A body may arrive over several reads: with 20 bytes to skip and 8 buffered, 12 remain for
    // the next call.
    if (c.bodyToSkip > 0) {
      const size_t skip = std::min(c.bodyToSkip, c.in.size());
      c.in.erase(0, skip);
      c.bodyToSkip -= skip;
      continue;
    }
    ProbeHttpHead head;
    size_t headLength = 0;
    const ProbeHttpHead::Result result = ProbeHttpHead::parse(c.in.data(), c.in.size(), head, headLength);
    // The bytes stay in c.in, and the head is parsed again from its start when more arrive.
    if (result == ProbeHttpHead::Result::Incomplete) return;
    if (result == ProbeHttpHead::Result::Bad) {
      // After a malformed head there is no telling where the next request begins, so the rest is
      // discarded.
      c.in.clear();
      c.closeAfterWrite = true;
      queue(c, httpReply(400, "Connection: close\r\n", "Error 400: Bad Request", true).bytes);
      return;
    }
    c.in.erase(0, headLength);
    c.bodyToSkip = head.contentLength;
    const ProbeHttpRequest request = requestOf(head);
    const ProbeHttpReply reply = handler_ ? handler_(request) : httpReply(404, "", "Error 404: Not Found");
    if (connections_.count(fd) == 0) return;
    if (reply.kind == ProbeHttpReply::Kind::UpgradeWebSocket) {
      c.webSocket = true;
      c.in.clear();
      // Dereferences the key header, so a handler may choose the upgrade only when that header is
      // present; onHttpEvent() asks for a valid key first.
      queue(c,
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
            "Upgrade\r\nSec-WebSocket-Accept: " +
                acceptValue(*head.find("Sec-WebSocket-Key")) + "\r\n\r\n");
      if (connections_.count(fd) == 0) return;
      // When opening this socket yields another one to give up, that one gets a close frame and is
      // closed once the frame has been sent.
      if (auto oldest = webSockets_.opened({fd})) {
        auto it = connections_.find(oldest->sock);
        if (it != connections_.end()) {
          it->second->closeAfterWrite = true;
          queue(*it->second, std::string(kGoingAway, sizeof(kGoingAway)));
        }
      }
      return;
    }
    if (reply.close || !head.keepAlive()) c.closeAfterWrite = true;
    queue(c, reply.bytes);
    if (connections_.count(fd) == 0) return;
  }
}

// Tries to send at once, so a small answer rarely waits for the next poll. May free c, either over
// the 262144-byte limit or through onWritable(), so callers must check before using it again.
void ProbeHttpServer::queue(Connection& c, const std::string& bytes) {
  c.out += bytes;
  if (c.out.size() > kMaxPendingOutput) {
    closeConnection(c.fd);
    return;
  }
  onWritable(c);
}

void ProbeHttpServer::onWritable(Connection& c) {
  while (!c.out.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE could
    // end the process.
    const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      c.out.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    closeConnection(c.fd);
    return;
  }
  if (c.out.empty() && c.closeAfterWrite) {
    closeConnection(c.fd);
    return;
  }
  watch(c);
}

// Asks for EPOLLOUT only while output is pending. An idle socket is nearly always writable, so a
// permanent registration would make each epoll_wait return at once.
void ProbeHttpServer::watch(Connection& c) {
  const bool wantWrite = !c.out.empty();
  if (wantWrite == c.watchingWrite) return;
  epoll_event event{};
  event.events = EPOLLIN | (wantWrite ? EPOLLOUT : 0);
  event.data.fd = c.fd;
  ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, c.fd, &event);
  c.watchingWrite = wantWrite;
}

// Safe to call for an unknown descriptor. fd is passed by value because callers hand in c.fd or a
// map key, both of which are gone after the erase.
void ProbeHttpServer::closeConnection(int fd) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  if (it->second->webSocket) webSockets_.closed(fd);
  ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  connections_.erase(it);
}

void ProbeHttpServer::closeIdle() {
  const uint64_t now = platform::tickCountMs();
  if (now - lastIdleSweepMs_ < kIdleSweepIntervalMs) return;
  lastIdleSweepMs_ = now;
  // Collected first, because closeConnection() erases from the map being walked.
  std::vector<int> idle;
  for (const auto& entry : connections_) {
    const Connection& c = *entry.second;
    if (!c.webSocket && now - c.lastActivityMs >= static_cast<uint64_t>(kIdleTimeout.count()))
      idle.push_back(c.fd);
  }
  for (int fd : idle) closeConnection(fd);
}
