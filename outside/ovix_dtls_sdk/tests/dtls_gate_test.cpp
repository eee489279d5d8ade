// The library's gate between ports of the sender's host, with in-memory clients and the library's
// clock moved by the test, so the handshake bound is met exactly and at the shipped value.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "dtls_session.h"
#include "memory_host.h"
#include "ovix_dtls_sdk.h"

namespace {

using namespace std::chrono_literals;
using dtls_test::MemoryHost;

std::vector<std::string> g_log;
int recordLog(int, const char*, const char* text) {
  g_log.emplace_back(text ? text : "");
  return 0;
}

struct DtlsGateTest : ::testing::Test {
  void SetUp() override {
    g_log.clear();
    ASSERT_EQ(dtls_init_ctx(1, recordLog), DTLS_OK);
  }
  void TearDown() override { dtls_fini_ctx(); }

  static bool logged(const std::string& text) {
    return std::any_of(g_log.begin(), g_log.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }
  static std::string address(int port) { return "127.0.0.1:" + std::to_string(MemoryHost::portNumber(port)); }
  // Steps the port's client until its handshake is done on both ends.
  static bool complete(MemoryHost& host, int port) {
    for (int i = 0; i < 10 && !host.clientDone(port); ++i) host.nextFlight(port);
    return host.clientDone(port) && dtls_is_handshake_done(host.handle());
  }
};

// The session listens afresh after a handshake passed its bound while other ports wait, and a
// port not yet listed returns its cookie: it joins the list as the port that waited longest is
// held to its turn. Listing it grows the list past what it had room for.
TEST_F(DtlsGateTest, NewPortReturningItsCookieRightAfterATimeoutWaitsBehindTheListedOnes) {
  for (int listed : {1, 2}) {
    SCOPED_TRACE(listed);
    g_log.clear();
    MemoryHost host;
    ASSERT_TRUE(host.ready());
    const int bound = 0;
    const int newcomer = listed + 1;
    ASSERT_EQ(host.nextFlight(bound), DTLS_OK);  // cookie round
    ASSERT_EQ(host.nextFlight(bound), DTLS_HANDSHAKING);
    for (int port = 1; port <= listed; ++port) {
      EXPECT_EQ(host.nextFlight(port), DTLS_ERR_BUSY);  // cookie round
      EXPECT_EQ(host.nextFlight(port), DTLS_ERR_BUSY);  // returns it: listed
    }
    EXPECT_EQ(host.nextFlight(newcomer), DTLS_ERR_BUSY);  // cookie round only
    host.advance(ovix_dtls::handshakeTimeout() - 100ms);
    for (int port = 1; port <= listed; ++port) EXPECT_EQ(host.replay(port), DTLS_ERR_BUSY);
    host.advance(100ms);
    EXPECT_EQ(host.timer(), DTLS_ERR_HANDSHAKE);
    EXPECT_TRUE(logged("handshake with " + address(bound) + " timed out"));

    g_log.clear();
    EXPECT_EQ(host.nextFlight(newcomer), DTLS_ERR_BUSY);
    EXPECT_TRUE(
        logged("datagram from " + address(newcomer) + " held off, " + address(1) + " has waited longer"))
        << (g_log.empty() ? "" : g_log.back());

    // The port that waited longest is served; the newcomer waits behind the others.
    EXPECT_EQ(host.replay(newcomer), DTLS_ERR_BUSY);
    EXPECT_EQ(host.replay(1), DTLS_HANDSHAKING);
    ASSERT_TRUE(complete(host, 1));
    const std::string record = host.seal(1, "video");
    std::vector<uint8_t> buffer(record.begin(), record.end());
    ASSERT_EQ(dtls_read(host.handle(), buffer.data(), static_cast<uint32_t>(buffer.size())), 5);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 5), "video");
  }
}

// A ClientHello without the cookie that comes as the handshake it waited for passes its bound
// and ends: from the port whose turn comes next, or from another one. Each gets one cookie round.
TEST_F(DtlsGateTest, HelloArrivingAsTheBoundHandshakeEndsGetsOneCookieRound) {
  for (int from : {1, 2}) {
    SCOPED_TRACE(from);
    MemoryHost host;
    ASSERT_TRUE(host.ready());
    ASSERT_EQ(host.nextFlight(0), DTLS_OK);
    ASSERT_EQ(host.nextFlight(0), DTLS_HANDSHAKING);
    EXPECT_EQ(host.nextFlight(1), DTLS_ERR_BUSY);
    EXPECT_EQ(host.nextFlight(1), DTLS_ERR_BUSY);  // listed
    host.advance(ovix_dtls::handshakeTimeout());
    host.startOver(from);
    EXPECT_EQ(host.lastSent().size(), 1u);
    for (const std::string& sent : host.lastSent())
      EXPECT_EQ(static_cast<uint8_t>(sent.at(13)), 3);  // HelloVerifyRequest
    EXPECT_TRUE(logged("handshake with " + address(0) + " timed out"));
    // Its cookie returned, it is served in turn.
    EXPECT_EQ(host.nextFlight(from), from == 1 ? DTLS_HANDSHAKING : DTLS_ERR_BUSY);
  }
}

}  // namespace
