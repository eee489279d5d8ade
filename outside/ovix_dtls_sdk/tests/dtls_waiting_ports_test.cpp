// The order and patience of ports that wait for a handshake, on a fake clock.
#include "dtls_waiting_ports.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using ovix_dtls::PeerAddress;
using ovix_dtls::WaitingPorts;

PeerAddress port(uint16_t number) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(number);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  PeerAddress peer;
  peer.assign(reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  return peer;
}

const WaitingPorts::Clock::time_point t0;

struct WaitingPortsTest : ::testing::Test {
  WaitingPorts waiting{3s};
  bool inTurn(uint16_t number, std::chrono::milliseconds at) {
    const PeerAddress* next = waiting.turn(t0 + at);
    return next && *next == port(number);
  }
};

// A client that retries on doubling gaps (1 s, 2 s, 4 s, then 8 s) keeps waiting between its
// tries; one that stopped waits no longer than the bound, or twice what it had waited.
TEST_F(WaitingPortsTest, PortWaitsWhileItRetriesAsAClientTimerDoes) {
  for (auto at : {0ms, 1000ms, 3000ms, 7000ms}) waiting.asked(port(1), t0 + at);
  EXPECT_TRUE(waiting.anyWaiting(t0 + 21000ms));
  EXPECT_FALSE(waiting.anyWaiting(t0 + 21001ms));

  waiting.asked(port(2), t0 + 20000ms);
  EXPECT_TRUE(waiting.anyWaiting(t0 + 23000ms));
  EXPECT_FALSE(waiting.anyWaiting(t0 + 23001ms));
}

// The port that asked first has the turn, however many ports ask after it and however often; one
// that lets its turn pass without starting its handshake gives it to the next.
TEST_F(WaitingPortsTest, TurnGoesToTheLongestWaiterAndPassesWhenUnused) {
  waiting.asked(port(1), t0);
  for (auto at : {100ms, 900ms, 3500ms})
    for (uint16_t p = 2; p < 2 + 3 * WaitingPorts::kMaxPorts; ++p) waiting.asked(port(p), t0 + at);
  waiting.asked(port(1), t0 + 1000ms);
  waiting.startTurn(t0 + 1000ms);
  EXPECT_TRUE(inTurn(1, 1000ms));
  // Its turn lasts the bound, or twice what it had waited when the turn began.
  waiting.asked(port(1), t0 + 3000ms);
  EXPECT_TRUE(inTurn(1, 4000ms));
  EXPECT_TRUE(inTurn(2, 4001ms));

  waiting.served(port(2));
  waiting.startTurn(t0 + 4100ms);
  EXPECT_TRUE(inTurn(3, 4100ms));
  waiting.clear();
  EXPECT_EQ(waiting.turn(t0 + 4100ms), nullptr);
}

}  // namespace
