#pragma once
#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "dtls_clock.h"
#include "dtls_peer_address.h"

namespace ovix_dtls {

// Ports that asked for a handshake while the session was bound to another port's, in the order
// they asked; the session counts a port as asking once it returned our cookie, so only a port
// that reads our answers can make others wait. The front port has its turn for the bound and
// must start its handshake within it; one that lets its turn pass goes to the back. So a listed
// port is served after at most one turn of each port ahead of it, however many ask after it or
// keep asking. A port counts as waiting while it keeps asking, as a client's retransmission
// timer does.
class WaitingPorts {
 public:
  using Clock = ovix_dtls::Clock;
  // Ports beyond these are refused without being remembered, so a flood of new ports can neither
  // grow the list nor push out a port on it.
  static constexpr size_t kMaxPorts = 32;

  // bound: the length of a turn and the shortest patience with a silent port, the handshake
  // bound.
  explicit WaitingPorts(Clock::duration bound) : bound_(bound) {}

  void asked(const PeerAddress& port, Clock::time_point now);
  // True while some port still waits.
  bool anyWaiting(Clock::time_point now);
  // The session is free again: the port that has waited longest has its turn from now.
  void startTurn(Clock::time_point now);
  // The port whose turn it is, none when none waits. A port that let its turn pass goes to the
  // back and the next one's turn begins. A copy, as the list changes under a caller that asks
  // next.
  std::optional<PeerAddress> turn(Clock::time_point now);
  // The port's handshake has begun: it waits no more, and the turn is over.
  void served(const PeerAddress& port);
  void clear();

 private:
  struct Port {
    PeerAddress address;
    Clock::time_point firstAsked;
    Clock::time_point lastAsked;
  };
  // A client doubles its wait after each try, so its next try may come after up to twice what it
  // has waited so far.
  Clock::duration patience(Clock::time_point firstAsked, Clock::time_point at) const;
  // Drops ports that stopped asking; the next port's turn begins when the one in turn goes.
  void dropSilent(Clock::time_point now);

  Clock::duration bound_;
  std::vector<Port> ports_;
  bool turnRunning_ = false;
  Clock::time_point turnStarted_;
};

}  // namespace ovix_dtls
