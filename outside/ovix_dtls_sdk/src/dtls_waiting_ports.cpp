/*
 * Queues ports and gives the front one a timed turn; no timer runs, so anyWaiting and turn first
 * drop the ports gone silent by the time they are given.
 */
#include "dtls_waiting_ports.h"

#include <algorithm>

namespace ovix_dtls {

void WaitingPorts::asked(const PeerAddress& port, Clock::time_point now) {
  for (Port& waiting : ports_) {
    if (waiting.address == port) {
      // Place and firstAsked stay as they were, so asking often gains no earlier turn.
      waiting.lastAsked = now;
      return;
    }
  }
  if (ports_.size() < kMaxPorts) ports_.push_back(Port{port, now, now});
}

bool WaitingPorts::anyWaiting(Clock::time_point now) {
  dropSilent(now);
  return !ports_.empty();
}

void WaitingPorts::startTurn(Clock::time_point now) {
  turnRunning_ = true;
  turnStarted_ = now;
}

std::optional<PeerAddress> WaitingPorts::turn(Clock::time_point now) {
  dropSilent(now);
  if (!turnRunning_) startTurn(now);
  if (!ports_.empty() && now - turnStarted_ > bound_) {
    // A lone port rotates onto itself and gets another turn.
    std::rotate(ports_.begin(), ports_.begin() + 1, ports_.end());
    turnStarted_ = now;
  }
  if (ports_.empty()) return std::nullopt;
  return ports_.front().address;
}

void WaitingPorts::served(const PeerAddress& port) {
  ports_.erase(std::remove_if(ports_.begin(), ports_.end(), [&](const Port& p) { return p.address == port; }),
               ports_.end());
  turnRunning_ = false;
}

void WaitingPorts::clear() {
  ports_.clear();
  turnRunning_ = false;
}

WaitingPorts::Clock::duration WaitingPorts::patience(Clock::time_point firstAsked,
                                                     Clock::time_point at) const {
  // With a bound of 3 s, a port that asked at 0, 1 and 3 s gets max(3, 6) = 6 s and stays listed
  // through 9 s; its next doubled try comes at 7 s.
  return std::max(bound_, 2 * (at - firstAsked));
}

void WaitingPorts::dropSilent(Clock::time_point now) {
  if (ports_.empty()) return;
  // A copy, since the erase below can overwrite the front entry.
  const PeerAddress inTurn = ports_.front().address;
  ports_.erase(
      std::remove_if(ports_.begin(), ports_.end(),
                     [&](const Port& p) { return now - p.lastAsked > patience(p.firstAsked, p.lastAsked); }),
      ports_.end());
  if (ports_.empty() || ports_.front().address != inTurn) turnStarted_ = now;
}

}  // namespace ovix_dtls
