// The order and patience of ports that wait for a handshake, on a fake clock.
#include "dtls_waiting_ports.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <optional>
#include <vector>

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
    const std::optional<PeerAddress> next = waiting.turn(t0 + at);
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
  // Its turn lasts the bound, then it waits behind the others.
  waiting.asked(port(1), t0 + 3000ms);
  EXPECT_TRUE(inTurn(1, 4000ms));
  EXPECT_TRUE(inTurn(2, 4001ms));

  waiting.served(port(2));
  waiting.startTurn(t0 + 4100ms);
  EXPECT_TRUE(inTurn(3, 4100ms));
  waiting.clear();
  EXPECT_FALSE(waiting.turn(t0 + 4100ms).has_value());
}

// Ports first to last, asking from `from` on, every `gap`; a zero gap: on doubling gaps from 1 s,
// as a client's retransmission timer.
struct Asker {
  uint16_t first;
  uint16_t last;
  std::chrono::milliseconds from;
  std::chrono::milliseconds gap;
  bool asksAt(std::chrono::milliseconds at) const {
    if (at < from) return false;
    if (gap.count() > 0) return (at - from) % gap == 0ms;
    for (auto next = 0ms, step = 1000ms; next <= at - from; next += step, step *= 2)
      if (next == at - from) return true;
    return false;
  }
};
struct TurnCheck {
  std::chrono::milliseconds at;
  uint16_t inTurn;
};

// The session is bound to another handshake until busyUntil and listens after it, looking at the
// turn every 10 ms as datagrams come.
TEST(WaitingPortsTurns, EachListedPortHasTheBoundAndThenWaitsBehindTheOthers) {
  const struct {
    const char* what;
    std::chrono::milliseconds busyUntil;
    std::vector<Asker> askers;
    std::vector<TurnCheck> checks;
  } cases[] = {
      {"a port that has waited long still has one bound",
       7000ms,
       {{1, 1, 0ms, 0ms}, {2, 2, 500ms, 20ms}},
       {{10000ms, 1}, {10010ms, 2}, {13010ms, 2}, {13020ms, 1}}},
      {"ports that keep asking take their turns in order, round and round",
       1000ms,
       {{1, 3, 0ms, 20ms}},
       {{4000ms, 1}, {4010ms, 2}, {7010ms, 2}, {7020ms, 3}, {10030ms, 1}}},
      {"a client behind 31 ports that keep asking is served after one turn of each; newer ports "
       "are not listed",
       1000ms,
       {{2, 32, 0ms, 20ms}, {1, 1, 500ms, 0ms}, {33, 40, 600ms, 20ms}},
       {{1000ms, 2}, {94300ms, 32}, {94310ms, 1}, {97320ms, 2}}},
      {"a lone port keeps its turn", 0ms, {{1, 1, 0ms, 0ms}}, {{3010ms, 1}, {20000ms, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WaitingPorts waiting{3s};
    const auto end = c.checks.back().at;
    auto check = c.checks.begin();
    for (auto at = 0ms; at <= end; at += 10ms) {
      for (const Asker& asker : c.askers)
        if (asker.asksAt(at))
          for (uint16_t p = asker.first; p <= asker.last; ++p) waiting.asked(port(p), t0 + at);
      if (at == c.busyUntil) waiting.startTurn(t0 + at);
      if (at < c.busyUntil) continue;
      const std::optional<PeerAddress> next = waiting.turn(t0 + at);
      if (check == c.checks.end() || check->at != at) continue;
      ASSERT_TRUE(next.has_value()) << at.count() << " ms";
      EXPECT_TRUE(*next == port(check->inTurn)) << at.count() << " ms: port " << check->inTurn << " expected";
      ++check;
    }
  }
}

}  // namespace
