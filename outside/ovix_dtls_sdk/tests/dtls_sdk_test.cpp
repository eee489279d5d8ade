// The library against a real OpenSSL DTLS 1.2 client over loopback UDP, with the timers the
// build shortens for it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dtls_test_server.h"
#include "ovix_dtls_sdk.h"
#include "sender_client/dtls_client.h"

namespace {

using namespace std::chrono_literals;
using namespace dtls_test;
using sender_client::DtlsClient;

TEST_F(DtlsSdkTest, HandshakeStartsWithACookieRoundAndDecryptsInPlace) {
  Server server;
  ASSERT_TRUE(server.create());
  DtlsClient client;
  ASSERT_TRUE(client.open(server.port()));
  ASSERT_TRUE(handshake(server, client));

  // Nothing was kept for the first ClientHello: the answer was a HelloVerifyRequest.
  ASSERT_FALSE(server.sent.empty());
  EXPECT_EQ(handshakeType(server.sent.front()), 3);

  std::string rtp(1200, '\0');
  for (size_t i = 0; i < rtp.size(); ++i) rtp[i] = static_cast<char>(i * 7);
  rtp[0] = static_cast<char>(0x80);
  rtp[1] = 96;
  ASSERT_TRUE(client.send(rtp));
  ASSERT_TRUE(client.send("second"));
  ASSERT_TRUE(server.pumpUntil([&] { return server.plaintext.size() == 2; }));
  EXPECT_EQ(server.plaintext[0], rtp);
  EXPECT_EQ(server.plaintext[1], "second");
}

TEST_F(DtlsSdkTest, LostServerFlightIsRetransmittedOnTheHostsTimerCalls) {
  Server server;
  ASSERT_TRUE(server.create());
  // Lose the first ServerHello flight; the client waits far longer than the server's timer.
  bool lostOnce = false;
  server.lose = [&](const std::string& datagram) {
    if (lostOnce || handshakeType(datagram) != 2) return false;
    lostOnce = true;
    return true;
  };
  DtlsClient client;
  ASSERT_TRUE(client.open(server.port(), 10s));
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(handshake(server, client));
  EXPECT_TRUE(lostOnce);
  int serverHellos = 0;
  for (const std::string& datagram : server.sent) serverHellos += handshakeType(datagram) == 2;
  EXPECT_EQ(serverHellos, 2);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(DtlsSdkTest, GarbageAndAStrangersHandshakeLeaveTheSessionStanding) {
  Server server;
  ASSERT_TRUE(server.create());
  DtlsClient client;
  ASSERT_TRUE(client.open(server.port()));
  // Garbage before the handshake is ignored by the cookie round.
  ASSERT_TRUE(client.sendRaw(std::string(40, '\x17')));
  server.pump();
  ASSERT_TRUE(handshake(server, client));

  const std::vector<std::string> garbage = {
      std::string(1, '\x17'),
      std::string("\x17\xfe\xfd\x00\x01\x00\x00\x00\x00\x00\x05\x00\x10junkjunkjunkjunk", 29),
      std::string(300, '\xff'),
      // Protected records shorter than nonce and tag: OpenSSL alone would end the session.
      std::string("\x17\xfe\xfd\x00\x01\x00\x00\x00\x00\x00\x05\x00\x17", 13) + std::string(23, 'j'),
      std::string("\x15\xfe\xfd\x00\x01\x00\x00\x00\x00\x00\x06\x00\x02\x02\x28", 15),
      // A forged plaintext fatal alert.
      std::string("\x15\xfe\xfd\x00\x00\x00\x00\x00\x00\x00\x09\x00\x02\x02\x28", 15),
      // A well-formed record that does not authenticate.
      std::string("\x17\xfe\xfd\x00\x01\x00\x00\x00\x00\x00\x07\x00\x28", 13) + std::string(40, 'j'),
  };
  for (const std::string& bytes : garbage) ASSERT_TRUE(client.sendRaw(bytes));
  // A second client's ClientHello reaching an established session.
  DtlsClient stranger;
  ASSERT_TRUE(stranger.open(server.port()));
  std::thread strangerThread([&] { stranger.handshake(50ms); });
  ASSERT_TRUE(client.send("still here"));
  bool delivered = server.pumpUntil([&] { return !server.plaintext.empty(); });
  strangerThread.join();
  ASSERT_TRUE(delivered);
  EXPECT_EQ(server.plaintext.front(), "still here");
  // Every datagram before the real record delivered nothing.
  ASSERT_FALSE(server.readResults.empty());
  for (size_t i = 0; i + 1 < server.readResults.size(); ++i) EXPECT_LE(server.readResults[i], 0) << i;
  EXPECT_TRUE(dtls_is_handshake_done(server.handle));
}

TEST_F(DtlsSdkTest, CookieIsGoodOnlyFromThePortItWasSentTo) {
  Server server;
  ASSERT_TRUE(server.create());
  DtlsClient client;
  std::mutex hellosLock;
  std::vector<std::string> hellos;
  // The ClientHello that returns the cookie is kept back, for the test to send.
  client.setSendFilter([&](const uint8_t* data, size_t length) {
    if (handshakeType(data, length) != 1) return true;
    std::lock_guard<std::mutex> guard(hellosLock);
    hellos.emplace_back(reinterpret_cast<const char*>(data), length);
    return hellos.size() < 2;
  });
  ASSERT_TRUE(client.open(server.port()));
  std::thread peer([&] { client.handshake(300ms); });
  bool captured = server.pumpUntil([&] {
    std::lock_guard<std::mutex> guard(hellosLock);
    return hellos.size() >= 2;
  });
  peer.join();
  ASSERT_TRUE(captured);
  const std::string withCookie = hellos[1];

  auto feed = [&](const std::function<bool()>& send) {
    const size_t before = server.handshakeResults.size();
    const size_t sentBefore = server.sent.size();
    EXPECT_TRUE(send());
    EXPECT_TRUE(server.pumpUntil([&] { return server.handshakeResults.size() > before; }));
    EXPECT_GT(server.sent.size(), sentBefore);
    return sentBefore;
  };
  // From another port of the same host: a fresh cookie for that port, nothing kept.
  RawSocket other;
  size_t first = feed([&] { return other.sendTo(server.port(), withCookie); });
  EXPECT_EQ(server.handshakeResults.back(), DTLS_OK);
  EXPECT_EQ(handshakeType(server.sent.at(first)), 3);
  EXPECT_EQ(handshakeType(other.receive()), 3);
  // From the port it was sent to: the handshake goes on there.
  first = feed([&] { return client.sendRaw(withCookie); });
  EXPECT_EQ(server.handshakeResults.back(), DTLS_HANDSHAKING);
  EXPECT_EQ(handshakeType(server.sent.at(first)), 2);
  EXPECT_EQ(server.sentTo.at(first), client.localPort());
}

// Another port of the sender's host answers the cookie round and goes silent; the sender's own
// client is held off only until that handshake times out, and nothing of its handshake goes
// to the silent port.
TEST_F(DtlsSdkTest, HalfHandshakeFromAnotherPortHoldsTheSenderOffOnlyUntilItTimesOut) {
  Server server;
  ASSERT_TRUE(server.create());
  DtlsClient silent;
  ASSERT_TRUE(stallAfterCookieRound(server, silent));

  DtlsClient client;
  ASSERT_TRUE(client.open(server.port(), 50ms));
  ASSERT_TRUE(handshake(server, client));
  EXPECT_TRUE(server.sawHandshakeResult(DTLS_ERR_BUSY));
  size_t firstToClient = server.sent.size();
  for (size_t i = server.sent.size(); i-- > 0;)
    if (server.sentTo[i] == client.localPort() && handshakeType(server.sent[i]) == 2) firstToClient = i;
  ASSERT_LT(firstToClient, server.sent.size());
  for (size_t i = firstToClient; i < server.sent.size(); ++i)
    EXPECT_EQ(server.sentTo[i], client.localPort()) << i;

  ASSERT_TRUE(client.send("video"));
  ASSERT_TRUE(server.pumpUntil([&] { return !server.plaintext.empty(); }));
  EXPECT_EQ(server.plaintext.front(), "video");
}

// Another program on the sender's host keeps opening half-handshakes, each from a new port that
// asks every few milliseconds; the sender's own client, which retries ever more slowly, is still
// served: ports that began asking after it wait behind it.
TEST_F(DtlsSdkTest, HalfHandshakesFromEverNewPortsCannotKeepTheSenderWaiting) {
  Server server;
  ASSERT_TRUE(server.create());
  DtlsClient first;
  ASSERT_TRUE(stallAfterCookieRound(server, first));

  std::atomic<bool> stop{false};
  std::atomic<int> halfHandshakes{0};
  std::thread host([&] {
    while (!stop) {
      DtlsClient half;
      half.setReceiveFilter(
          [](const uint8_t* data, size_t length) { return handshakeType(data, length) == 3; });
      if (!half.open(server.port(), 2ms)) return;
      half.handshake(20ms);
      ++halfHandshakes;
    }
  });
  DtlsClient client;
  std::atomic<int> done{-1};
  std::thread sender([&] {
    if (client.open(server.port(), 50ms)) done = client.handshake(4s) ? 1 : 0;
  });
  server.pumpUntil([&] { return done.load() != -1 && dtls_is_handshake_done(server.handle); }, 5s);
  stop = true;
  host.join();
  sender.join();
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(dtls_is_handshake_done(server.handle));
  EXPECT_GE(halfHandshakes, 3);
}

// While a handshake is bound to one port, another that keeps sending a ClientHello without the
// cookie gets a cookie round each time and makes nobody wait: the bound handshake runs on past
// its bound.
TEST_F(DtlsSdkTest, PortThatNeverReturnsTheCookieGetsCookieRoundsAndEndsNoHandshake) {
  Server server;
  ASSERT_TRUE(server.create());
  DtlsClient stalled;
  ASSERT_TRUE(stallAfterCookieRound(server, stalled));
  const std::string hello = clientHelloWithoutCookie(server.port());
  ASSERT_EQ(handshakeType(hello), 1);

  RawSocket other;
  int cookieRounds = 0;
  // Three bounds of asking.
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(other.sendTo(server.port(), hello));
    server.pumpUntil([] { return false; }, 30ms);
    cookieRounds += handshakeType(other.receive()) == 3;
  }
  EXPECT_EQ(cookieRounds, 30);
  EXPECT_EQ(server.handshakeResults.back(), DTLS_ERR_BUSY);
  server.tick();
  EXPECT_EQ(server.lastTimerResult, DTLS_HANDSHAKING);
}

// A client that started over on its own port sends a fresh ClientHello into its old handshake:
// after the bound it is answered with a new cookie round; before, it may be a late copy of the
// first and the handshake goes on.
TEST_F(DtlsSdkTest, ClientStartingOverOnItsPortIsAnsweredOnceTheBoundHasPassed) {
  Server server;
  ASSERT_TRUE(server.create());
  DtlsClient client;
  const FirstDatagram sent(client, true);
  ASSERT_TRUE(stallAfterCookieRound(server, client));
  const std::string firstHello = sent.get();
  ASSERT_EQ(handshakeType(firstHello), 1);
  auto cookieRoundTo = [&](size_t from) {
    for (size_t i = from; i < server.sent.size(); ++i)
      if (handshakeType(server.sent[i]) == 3 && server.sentTo[i] == client.localPort()) return true;
    return false;
  };

  size_t before = server.sent.size();
  ASSERT_TRUE(client.sendRaw(firstHello));
  server.pumpUntil([] { return false; }, 50ms);
  EXPECT_FALSE(cookieRoundTo(before));
  EXPECT_EQ(server.lastTimerResult, DTLS_HANDSHAKING);

  server.pumpUntil([] { return false; }, 300ms);
  before = server.sent.size();
  ASSERT_TRUE(client.sendRaw(firstHello));
  EXPECT_TRUE(server.pumpUntil([&] { return cookieRoundTo(before); }));
}

// A silent handshake nobody contends with is not ended by the bound: the next client's
// ClientHello ends it and that client is served.
TEST_F(DtlsSdkTest, SessionHandshakesAgainAfterACloseAFailureOrATimeout) {
  enum class End { kCloseNotify, kFatalAlert, kSilence };
  const struct {
    End end;
    const char* what;
  } cases[] = {
      {End::kCloseNotify, "close_notify"}, {End::kFatalAlert, "fatal alert"}, {End::kSilence, "silence"}};
  // A plaintext handshake_failure alert, as a client sends one when it gives up.
  const std::string fatalAlert("\x15\xfe\xfd\x00\x00\x00\x00\x00\x00\x00\x0a\x00\x02\x02\x28", 15);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Server server;
    ASSERT_TRUE(server.create());
    DtlsClient first;
    if (c.end == End::kCloseNotify) {
      ASSERT_TRUE(first.open(server.port()));
      ASSERT_TRUE(handshake(server, first));
      ASSERT_TRUE(first.closeNotify());
      ASSERT_TRUE(server.pumpUntil([&] { return !server.readResults.empty(); }));
      EXPECT_EQ(server.readResults.back(), DTLS_ERR_CLOSED);
    } else {
      ASSERT_TRUE(stallAfterCookieRound(server, first));
      server.tick();
      EXPECT_EQ(server.lastTimerResult, DTLS_HANDSHAKING);
      if (c.end == End::kFatalAlert) {
        ASSERT_TRUE(first.sendRaw(fatalAlert));
        EXPECT_TRUE(server.pumpUntil([&] { return server.handshakeResults.back() == DTLS_ERR_HANDSHAKE; }));
      } else {
        // Three bounds of silence.
        server.pumpUntil([] { return false; }, 900ms);
        EXPECT_EQ(server.lastTimerResult, DTLS_HANDSHAKING);
      }
    }
    EXPECT_FALSE(dtls_is_handshake_done(server.handle));
    if (c.end != End::kSilence) {
      // Nothing is left for the host's timer to drive.
      server.tick();
      EXPECT_EQ(server.lastTimerResult, DTLS_OK);
    }

    DtlsClient second;
    ASSERT_TRUE(second.open(server.port(), 50ms));
    ASSERT_TRUE(handshake(server, second));
    ASSERT_TRUE(second.send("again"));
    ASSERT_TRUE(
        server.pumpUntil([&] { return !server.plaintext.empty() && server.plaintext.back() == "again"; }));
  }
}

TEST_F(DtlsSdkTest, EachContextMakesItsOwnCertificate) {
  std::string first;
  {
    Server server;
    ASSERT_TRUE(server.create());
    DtlsClient client;
    ASSERT_TRUE(client.open(server.port()));
    ASSERT_TRUE(handshake(server, client));
    first = client.peerCertificate();
  }
  dtls_fini_ctx();
  ASSERT_EQ(dtls_init_ctx(1, recordLog), DTLS_OK);
  Server server;
  ASSERT_TRUE(server.create());
  DtlsClient client;
  ASSERT_TRUE(client.open(server.port()));
  ASSERT_TRUE(handshake(server, client));
  EXPECT_FALSE(first.empty());
  EXPECT_NE(client.peerCertificate(), first);
}

TEST_F(DtlsSdkTest, CallsOutsideAValidSessionAreRefused) {
  struct Case {
    const char* what;
    int result;
    int expected;
  };
  uint8_t byte = 0;
  uint64_t handle = 0;
  const Case cases[] = {
      {"read of an unknown handle", dtls_read(999, &byte, 1), DTLS_ERR_BAD_HANDLE},
      {"handshake of an unknown handle", dtls_do_handshake(999, &byte, 1), DTLS_ERR_BAD_HANDLE},
      {"write of an unknown handle", dtls_write(999, &byte, 1), DTLS_ERR_BAD_HANDLE},
      {"done of an unknown handle", dtls_is_handshake_done(999), 0},
      {"session without send callback", dtls_create_session(nullptr, nullptr, &handle),
       DTLS_ERR_BAD_ARGUMENT},
      {"client mode", dtls_init_ctx(2, recordLog), DTLS_ERR_UNSUPPORTED},
      {"certificate without key", dtls_ctx_use_certificate("x", nullptr), DTLS_ERR_CERTIFICATE},
      {"certificate that is no PEM", dtls_ctx_use_certificate("x", "y"), DTLS_ERR_CERTIFICATE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;

  Server server;
  ASSERT_TRUE(server.create());
  EXPECT_EQ(dtls_start_handshake(server.handle), DTLS_ERR_UNSUPPORTED);
  EXPECT_EQ(dtls_read(server.handle, &byte, 1), DTLS_ERR_HANDSHAKE);
  EXPECT_EQ(dtls_write(server.handle, &byte, 1), DTLS_ERR_HANDSHAKE);
  dtls_destroy_session(server.handle);
  EXPECT_EQ(dtls_read(server.handle, &byte, 1), DTLS_ERR_BAD_HANDLE);
  server.handle = 0;

  for (int code : {DTLS_OK, DTLS_ERR_GENERIC, DTLS_ERR_BAD_HANDLE, DTLS_ERR_RECORD, DTLS_ERR_UNSUPPORTED})
    EXPECT_NE(dtls_get_error_string(code), nullptr) << code;
  EXPECT_EQ(dtls_get_error_string(12345), nullptr);
  EXPECT_NE(std::string(dtls_get_version_string()).find("OpenSSL"), std::string::npos);
}

TEST_F(DtlsSdkTest, NoSessionBeforeTheContext) {
  dtls_fini_ctx();
  uint64_t handle = 0;
  EXPECT_EQ(dtls_create_session(&Server::send, nullptr, &handle), DTLS_ERR_NOT_INITIALISED);
  EXPECT_EQ(handle, 0u);
  ASSERT_EQ(dtls_init_ctx(1, recordLog), DTLS_OK);
}

}  // namespace
