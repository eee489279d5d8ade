// What idle or hostile TCP peers can make the signalling port hold: connections that do not
// log in are closed after the deadline, at most so many are kept per address and in all, and
// a real sender still logs in.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "session_fixture.h"
#include "support/log_capture.h"
#include "tool_runner/tool_process.h"

namespace session_test {
namespace {

using test_support::LogCapture;

// A raw TCP connection to 127.0.0.1:port from the loopback address `from`, that says nothing.
class SilentPeer {
 public:
  SilentPeer(uint16_t port, const char* from = "127.0.0.1") : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
  }
  ~SilentPeer() { ::close(fd_); }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;
  bool connected() const { return connected_; }
  // True once the receiver closed its end within `ms`.
  bool closedWithin(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char byte;
    return ::recv(fd_, &byte, 1, MSG_DONTWAIT) == 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};

class TcpBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.listening());
    LogCapture::instance().clear();
  }
  size_t connections() {
    return h.onThread([this] { return h.tcpAcceptor->connectionCount(); });
  }
  void settle() {
    for (int i = 0; i < 3; ++i) h.onThread([] { return 0; });
  }

  // Installed before the reactor thread logs for the first time.
  LogCapture& log = LogCapture::instance();
  SessionHarness h;
};

TEST_F(TcpBoundsTest, ConnectionWithoutLoginIsClosedAtTheDeadline) {
  h.onThread([this] {
    h.tcpAcceptor->setLoginDeadline(200, 50);
    return 0;
  });
  SenderClient sender(Transport::Tcp, h.port());
  ASSERT_TRUE(sender.isOpen());
  ASSERT_TRUE(sender.login());
  SilentPeer idle(h.port());
  ASSERT_TRUE(idle.connected());
  EXPECT_TRUE(idle.closedWithin(2000));
  // The sender that logged in is kept past the deadline.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto answer = sender.heartbeat();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(sender.link().peerClosed());
  EXPECT_EQ(LogCapture::instance().find(LOG_WARN, "no login in time").size(), 1u);
}

TEST_F(TcpBoundsTest, OneAddressIsHeldToItsShareAndASenderStillGetsIn) {
  std::vector<std::unique_ptr<SilentPeer>> peers;
  for (size_t i = 0; i < cm::TcpAcceptor::kMaxConnectionsPerAddress + 8; ++i) {
    peers.push_back(std::make_unique<SilentPeer>(h.port()));
    ASSERT_TRUE(peers.back()->connected());
  }
  ASSERT_TRUE(h.eventually([this] { return h.tcpAcceptor->connectionCount() >= 4; }));
  settle();
  EXPECT_LE(connections(), cm::TcpAcceptor::kMaxConnectionsPerAddress);
  // The oldest silent ones made room.
  EXPECT_TRUE(peers.front()->closedWithin(1000));

  SenderClient sender(Transport::Tcp, h.port());
  ASSERT_TRUE(sender.isOpen());
  EXPECT_TRUE(sender.login());
  EXPECT_LE(connections(), cm::TcpAcceptor::kMaxConnectionsPerAddress);
  // One line for the burst.
  EXPECT_EQ(LogCapture::instance().find(LOG_WARN, "too many from one address").size(), 1u);
}

TEST_F(TcpBoundsTest, AllAddressesTogetherStayBelowTheTotal) {
  std::vector<std::unique_ptr<SilentPeer>> peers;
  const size_t perAddress = cm::TcpAcceptor::kMaxConnectionsPerAddress;
  const size_t addresses = cm::TcpAcceptor::kMaxConnections / perAddress + 2;
  for (size_t a = 0; a < addresses; ++a) {
    const std::string from = "127.0.1." + std::to_string(a + 1);
    for (size_t i = 0; i < perAddress; ++i) {
      peers.push_back(std::make_unique<SilentPeer>(h.port(), from.c_str()));
      ASSERT_TRUE(peers.back()->connected());
    }
  }
  ASSERT_TRUE(
      h.eventually([this] { return h.tcpAcceptor->connectionCount() >= cm::TcpAcceptor::kMaxConnections; }));
  settle();
  EXPECT_LE(connections(), cm::TcpAcceptor::kMaxConnections);
  SenderClient sender(Transport::Tcp, h.port());
  ASSERT_TRUE(sender.isOpen());
  EXPECT_TRUE(sender.login());
}

TEST_F(TcpBoundsTest, ListensWithTheSystemBacklog) {
  // ss answers at once; the limit leaves room for a loaded machine.
  const tool_runner::ToolResult ss =
      tool_runner::ToolProcess::run({"ss", "-ltnH", "sport = :" + std::to_string(h.port())},
                                    std::chrono::seconds(30), tool_runner::ToolOptions::captured());
  ASSERT_TRUE(ss.ok()) << ss.failure;
  const std::string line = ss.output.substr(0, ss.output.find('\n'));
  ASSERT_FALSE(line.empty()) << "ss lists no socket on port " << h.port();
  // "LISTEN Recv-Q Send-Q ...": for a listening socket Send-Q is its backlog.
  char state[32] = {0};
  unsigned recvQ = 0;
  unsigned backlog = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "%31s %u %u", state, &recvQ, &backlog), 3) << line;
  EXPECT_GE(backlog, 128u) << line;
}

}  // namespace
}  // namespace session_test
