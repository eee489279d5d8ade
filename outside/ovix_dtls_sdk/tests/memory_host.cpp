/*
 * Passes DTLS datagrams in memory between one server session and its clients. A client's flight
 * goes through sendFlight and feed into the library, whose answers come back through toPeer into
 * the inbox of the port in replyTo_, where the next call of nextFlight picks them up. The clock's
 * time is shared by the whole file, so creating a host sets it back to the start.
 */
#include "memory_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "ovix_dtls_sdk.h"

namespace dtls_test {
namespace {

using ovix_dtls::Clock;

// Far from the clock's zero, which the library takes for "never".
const Clock::time_point kStart = Clock::time_point() + std::chrono::hours(1);
Clock::time_point g_now = kStart;

Clock::time_point hostClock() { return g_now; }

}  // namespace

MemoryHost::MemoryHost() {
  g_now = kStart;
  ovix_dtls::setClockSource(&hostClock);
  if (dtls_create_session(&MemoryHost::toPeer, this, &handle_) != DTLS_OK) handle_ = 0;
}

MemoryHost::~MemoryHost() {
  replyTo_ = -1;  // the close_notify of a destroyed session goes nowhere
  if (handle_) dtls_destroy_session(handle_);
  // The session is destroyed first, while the library still reads the host's clock.
  ovix_dtls::setClockSource(nullptr);
}

// The cast keeps negative numbers in range: -1 becomes 4294967295, which modulo 4 is 3.
size_t MemoryHost::index(int port) { return static_cast<unsigned>(port) % kPorts; }

// Index 3 gives 40006; index 5 wraps to 1 and gives 40002.
uint16_t MemoryHost::portNumber(int port) { return static_cast<uint16_t>(40000 + 2 * index(port)); }

MemoryHost::Port& MemoryHost::client(int port) {
  Port& p = ports_[index(port)];
  if (!p.client) p.client = std::make_unique<MemoryDtlsClient>();
  return p;
}

int MemoryHost::toPeer(const uint8_t* data, int length, void* user) {
  auto* self = static_cast<MemoryHost*>(user);
  if (!self || length <= 0) return -1;
  std::string datagram(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  // Recorded before the destination is checked, so lastSent() also shows datagrams that go
  // nowhere.
  self->lastSent_.push_back(datagram);
  if (self->replyTo_ < 0) return -1;
  Port& to = self->ports_[self->replyTo_];
  // A client whose handshake is done takes nothing in any more, so nothing piles up for it.
  if (to.client && !to.client->done()) to.inbox.push_back(std::move(datagram));
  return length;
}

int MemoryHost::feed(int port, const std::string& datagram) {
  sockaddr_in source{};
  source.sin_family = AF_INET;
  source.sin_port = htons(portNumber(port));
  source.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // One session serves all the ports, so this address tells the library whose datagram follows.
  dtls_set_peer_address(handle_, reinterpret_cast<const sockaddr*>(&source), sizeof(source));
  lastSent_.clear();
  replyTo_ = static_cast<int>(index(port));
  const int result = dtls_do_handshake(handle_, reinterpret_cast<const uint8_t*>(datagram.data()),
                                       static_cast<uint32_t>(datagram.size()));
  // Kept for timer(), which has no port of its own to answer to.
  if (result == DTLS_HANDSHAKING) handshakePort_ = replyTo_;
  return result;
}

int MemoryHost::sendFlight(int port, const std::vector<std::string>& flight) {
  int result = DTLS_OK;
  // Each feed clears lastSent_, so afterwards it holds only the answers to the flight's last
  // datagram.
  for (const std::string& datagram : flight) result = feed(port, datagram);
  return result;
}

int MemoryHost::nextFlight(int port) {
  Port& p = client(port);
  const std::vector<std::string> received = std::move(p.inbox);
  // Emptied before the flight goes out, because sendFlight fills it again with the answers for the
  // next round.
  p.inbox.clear();
  std::vector<std::string> flight = p.client->step(received);
  if (flight.empty()) return DTLS_OK;
  if (p.firstHello.empty()) p.firstHello = flight.front();
  p.lastFlight = flight;
  return sendFlight(port, flight);
}

int MemoryHost::replay(int port) {
  const std::vector<std::string> flight = client(port).lastFlight;
  return sendFlight(port, flight);
}

int MemoryHost::startOver(int port) {
  Port& p = ports_[index(port)];
  // Without a client, nextFlight creates a new one.
  p.client.reset();
  p.inbox.clear();
  p.firstHello.clear();
  p.lastFlight.clear();
  return nextFlight(port);
}

int MemoryHost::helloWithoutCookie(int port) {
  Port& p = client(port);
  if (p.firstHello.empty()) return nextFlight(port);
  return feed(port, p.firstHello);
}

int MemoryHost::timer() {
  lastSent_.clear();
  replyTo_ = handshakePort_;
  return dtls_do_handshake(handle_, nullptr, 0);
}

void MemoryHost::advance(Clock::duration by) { g_now += by; }

bool MemoryHost::clientDone(int port) const {
  const Port& p = ports_[index(port)];
  return p.client && p.client->done();
}

std::string MemoryHost::seal(int port, const std::string& plaintext) {
  return client(port).client->seal(plaintext);
}

}  // namespace dtls_test
