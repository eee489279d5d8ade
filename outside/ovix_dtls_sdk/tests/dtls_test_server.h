#pragma once
// The engine's part in the library's tests: one UDP socket on 127.0.0.1, every datagram handed to
// the library with its source first, timers driven by calls without data while a handshake runs.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ovix_dtls_sdk.h"
#include "sender_client/dtls_client.h"

namespace dtls_test {

// Handshake message type of a datagram that starts with a handshake record, else -1.
int handshakeType(const std::string& datagram);
int handshakeType(const uint8_t* data, size_t length);

// A UDP socket on 127.0.0.1 that is not the client's, for datagrams from another port of the
// sender's host.
struct RawSocket {
  int fd;
  RawSocket();
  ~RawSocket();
  bool sendTo(uint16_t port, const std::string& datagram) const;
  // The next datagram within a second, empty when none came.
  std::string receive() const;
};

// Handshake answers go back to the datagram's source, retransmissions and later records to the
// source whose ClientHello started the handshake.
struct Server {
  int fd = -1;
  sockaddr_in replyTo{};
  sockaddr_in handshakePeer{};
  uint64_t handle = 0;
  std::vector<std::string> sent;
  std::vector<uint16_t> sentTo;
  std::vector<std::string> plaintext;
  std::vector<int> readResults;
  std::vector<int> handshakeResults;
  int lastTimerResult = DTLS_OK;
  std::function<bool(const std::string&)> lose;          // true drops an outgoing datagram
  std::function<bool(const std::string&)> loseIncoming;  // true drops a datagram before the library

  Server();
  ~Server();
  uint16_t port() const;
  static int send(const uint8_t* data, int length, void* user);
  bool create();
  void tick();
  // One pass of the input loop: a datagram, or a timer tick when none came within 5 ms.
  void pump();
  // Pumps until done() or the limit has passed.
  bool pumpUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(2000));
  bool sawHandshakeResult(int result) const;
};

// Runs the client's blocking handshake beside the server's loop.
bool handshake(Server& server, sender_client::DtlsClient& client);

// A client that answers the cookie round and then goes silent: it takes in nothing but the
// HelloVerifyRequest and gives up soon. True once the server's handshake is bound to it.
bool stallAfterCookieRound(Server& server, sender_client::DtlsClient& client);

// Keeps the first datagram the client sends; `deliver` says whether its datagrams go out.
class FirstDatagram {
 public:
  FirstDatagram(sender_client::DtlsClient& client, bool deliver);
  std::string get() const;

 private:
  mutable std::mutex lock_;
  std::string datagram_;
};

// The first ClientHello of a client to the port, which carries no cookie.
std::string clientHelloWithoutCookie(uint16_t port);

// The log callback the tests hand to dtls_init_ctx.
int recordLog(int level, const char* tag, const char* text);

// A context for each test.
struct DtlsSdkTest : ::testing::Test {
  void SetUp() override;
  void TearDown() override;
};

}  // namespace dtls_test
