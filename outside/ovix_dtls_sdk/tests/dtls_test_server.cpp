/*
 * Runs the library's server side over a loopback UDP socket from one thread, the one that pumps.
 * Each pass either feeds a received datagram to the session or, after 5 ms of quiet, lets the
 * session run its timers. The library answers from inside those calls through Server::send, which
 * reads replyTo, so replyTo is set before the library is called. The helpers that need a live
 * client run its blocking handshake on a second thread and join it before they return.
 */
#include "dtls_test_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace dtls_test {
namespace {

using namespace std::chrono_literals;

std::mutex g_logLock;
std::vector<std::string> g_log;

uint16_t portOf(const sockaddr_in& address) { return ntohs(address.sin_port); }

}  // namespace

int recordLog(int level, const char* tag, const char* text) {
  std::lock_guard<std::mutex> guard(g_logLock);
  g_log.push_back(std::to_string(level) + " " + (tag ? tag : "") + " " + (text ? text : ""));
  return 0;
}

int handshakeType(const std::string& datagram) {
  // A DTLS record header takes 13 bytes, so byte 13 is the first of the handshake message, its
  // type; content type 22 marks a handshake record.
  if (datagram.size() < 14 || static_cast<uint8_t>(datagram[0]) != 22) return -1;
  return static_cast<uint8_t>(datagram[13]);
}

int handshakeType(const uint8_t* data, size_t length) {
  return handshakeType(std::string(reinterpret_cast<const char*>(data), length));
}

RawSocket::RawSocket() : fd(::socket(AF_INET, SOCK_DGRAM, 0)) {}

RawSocket::~RawSocket() { ::close(fd); }

bool RawSocket::sendTo(uint16_t port, const std::string& datagram) const {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) ==
         static_cast<ssize_t>(datagram.size());
}

std::string RawSocket::receive() const {
  pollfd p{fd, POLLIN, 0};
  // A timeout, an error and an empty datagram all come back as an empty string.
  if (::poll(&p, 1, 1000) <= 0) return {};
  char buffer[1500];
  ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
  return n > 0 ? std::string(buffer, n) : std::string();
}

Server::Server() {
  fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  // The port stays 0, so the system picks a free one; port() reads it back.
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof(self));
}

Server::~Server() {
  // The session goes before the socket, so a send during its teardown would still find fd open.
  if (handle) dtls_destroy_session(handle);
  ::close(fd);
}

uint16_t Server::port() const {
  sockaddr_in self{};
  socklen_t length = sizeof(self);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length);
  return ntohs(self.sin_port);
}

int Server::send(const uint8_t* data, int length, void* user) {
  auto* self = static_cast<Server*>(user);
  std::string datagram(reinterpret_cast<const char*>(data), length);
  // Recorded before the loss filter, so sent also holds dropped datagrams, and sentTo[i] is the
  // port meant for sent[i].
  self->sent.push_back(datagram);
  self->sentTo.push_back(portOf(self->replyTo));
  // Reports the full length, as UDP does for a datagram lost on the way, so the library takes it
  // as sent.
  if (self->lose && self->lose(datagram)) return length;
  if (self->replyTo.sin_port == 0) return -1;
  return static_cast<int>(::sendto(self->fd, data, length, 0, reinterpret_cast<sockaddr*>(&self->replyTo),
                                   sizeof(self->replyTo)));
}

bool Server::create() { return dtls_create_session(&Server::send, this, &handle) == DTLS_OK; }

void Server::tick() {
  // The last datagram may have come from another port, but a retransmission belongs to the peer of
  // the running handshake.
  replyTo = handshakePeer;
  lastTimerResult = dtls_do_handshake(handle, nullptr, 0);
}

void Server::pump() {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 5) <= 0) {
    tick();
    return;
  }
  uint8_t buffer[1500];
  sockaddr_in from{};
  socklen_t length = sizeof(from);
  ssize_t n = ::recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
  if (n <= 0) return;
  if (loseIncoming && loseIncoming(std::string(reinterpret_cast<char*>(buffer), n))) return;
  if (!dtls_is_handshake_done(handle)) {
    EXPECT_EQ(dtls_set_peer_address(handle, reinterpret_cast<sockaddr*>(&from), length), DTLS_OK);
    replyTo = from;
    int result = dtls_do_handshake(handle, buffer, static_cast<uint32_t>(n));
    handshakeResults.push_back(result);
    // A datagram with any other result leaves the peer alone, so a stray port does not draw the
    // retransmissions to itself.
    if (result == DTLS_HANDSHAKING) handshakePeer = from;
    return;
  }
  replyTo = handshakePeer;
  // The plaintext replaces the record in the same buffer, and a positive result is its length.
  int result = dtls_read(handle, buffer, static_cast<uint32_t>(n));
  readResults.push_back(result);
  if (result > 0) plaintext.emplace_back(reinterpret_cast<char*>(buffer), result);
}

bool Server::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) pump();
  // Asked once more, so a condition met by the last pass counts even when the limit has passed.
  return done();
}

bool Server::sawHandshakeResult(int result) const {
  return std::find(handshakeResults.begin(), handshakeResults.end(), result) != handshakeResults.end();
}

bool handshake(Server& server, sender_client::DtlsClient& client) {
  // -1 while the client still runs, then 0 or 1; the loop goes on until the client has returned
  // and the server has finished too.
  std::atomic<int> result{-1};
  std::thread peer([&] { result = client.handshake(2s) ? 1 : 0; });
  server.pumpUntil([&] { return result.load() != -1 && dtls_is_handshake_done(server.handle); });
  peer.join();
  return result == 1 && dtls_is_handshake_done(server.handle);
}

bool stallAfterCookieRound(Server& server, sender_client::DtlsClient& client) {
  client.setReceiveFilter(
      [](const uint8_t* data, size_t length) { return handshakeType(data, length) == 3; });
  if (!client.open(server.port())) return false;
  std::thread peer([&] { client.handshake(200ms); });
  // Searches all results so far, so it needs a server that has not yet returned DTLS_HANDSHAKING.
  bool bound = server.pumpUntil([&] { return server.sawHandshakeResult(DTLS_HANDSHAKING); });
  peer.join();
  return bound;
}

FirstDatagram::FirstDatagram(sender_client::DtlsClient& client, bool deliver) {
  client.setSendFilter([this, deliver](const uint8_t* data, size_t length) {
    // The client may send on another thread than the one that calls get().
    std::lock_guard<std::mutex> guard(lock_);
    if (datagram_.empty()) datagram_.assign(reinterpret_cast<const char*>(data), length);
    return deliver;
  });
}

std::string FirstDatagram::get() const {
  std::lock_guard<std::mutex> guard(lock_);
  return datagram_;
}

std::string clientHelloWithoutCookie(uint16_t port) {
  sender_client::DtlsClient client;
  const FirstDatagram hello(client, false);
  // With nothing delivered no answer can come, so the handshake's result is ignored; if open
  // fails, the string stays empty.
  if (client.open(port)) client.handshake(10ms);
  return hello.get();
}

void DtlsSdkTest::SetUp() {
  {
    // Cleared before the context is made, so lines logged while it starts are kept for the test.
    std::lock_guard<std::mutex> guard(g_logLock);
    g_log.clear();
  }
  ASSERT_EQ(dtls_init_ctx(1, recordLog), DTLS_OK);
}

void DtlsSdkTest::TearDown() { dtls_fini_ctx(); }

}  // namespace dtls_test
