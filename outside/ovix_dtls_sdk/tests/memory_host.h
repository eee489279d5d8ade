#pragma once
// The engine's part and the sender's host in memory: one server session of the library, fed as
// the engine feeds it (each datagram with its source first), and clients on ports of one address.
// The library's answers to a datagram go to its source, those of a timer call to the port whose
// handshake is under way. The library's clock is the host's: time passes only by advance(), so a
// sequence of steps replays exactly. One host uses the clock at a time; the caller initialises
// the library's context.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dtls_clock.h"
#include "memory_dtls_client.h"

namespace dtls_test {

class MemoryHost {
 public:
  static constexpr int kPorts = 4;

  MemoryHost();
  ~MemoryHost();
  MemoryHost(const MemoryHost&) = delete;
  MemoryHost& operator=(const MemoryHost&) = delete;

  bool ready() const { return handle_ != 0; }
  uint64_t handle() const { return handle_; }
  // The UDP port number of port index 0 … kPorts - 1 (any index is taken modulo kPorts).
  static uint16_t portNumber(int port);

  // Each of these answers the library's result for the last datagram fed, DTLS_OK when none was.
  // The port's client takes in what the server sent it, and its next flight goes out.
  int nextFlight(int port);
  // Its last flight again, as its retransmission timer would send it.
  int replay(int port);
  // The client starts over on the same port: a new one sends its ClientHello.
  int startOver(int port);
  // A ClientHello of the port that carries no cookie, its client left as it is.
  int helloWithoutCookie(int port);
  // Any datagram from the port.
  int feed(int port, const std::string& datagram);
  // A call without data, as the engine's handshake timer makes.
  int timer();

  void advance(ovix_dtls::Clock::duration by);

  bool clientDone(int port) const;
  // An application-data record from the port's client, once its handshake is done.
  std::string seal(int port, const std::string& plaintext);
  // What the server sent for the last datagram fed or timer call, in order.
  const std::vector<std::string>& lastSent() const { return lastSent_; }

 private:
  struct Port {
    std::unique_ptr<MemoryDtlsClient> client;
    std::vector<std::string> inbox;
    std::vector<std::string> lastFlight;
    std::string firstHello;
  };

  static size_t index(int port);
  Port& client(int port);
  int sendFlight(int port, const std::vector<std::string>& flight);
  static int toPeer(const uint8_t* data, int length, void* user);

  uint64_t handle_ = 0;
  Port ports_[kPorts];
  // Where the library's datagrams go during a call, -1 nowhere.
  int replyTo_ = -1;
  int handshakePort_ = -1;
  std::vector<std::string> lastSent_;
};

}  // namespace dtls_test
