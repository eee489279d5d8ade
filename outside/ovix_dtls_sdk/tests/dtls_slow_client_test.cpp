// The library with the timers it ships with (first retransmission after 1 s, handshake bound
// 3 s) against a real `openssl s_client` on its default timers: one whose key-exchange flight is
// lost three times, so its fourth copy comes some 7 s after the cookie round, as on a few lossy
// seconds of Wi-Fi; and one that starts while other ports keep asking without ever returning
// the cookie.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dtls_test_server.h"
#include "ovix_dtls_sdk.h"
#include "sender_client/dtls_client.h"
#include "tool_runner/tool_process.h"

namespace {

using namespace std::chrono_literals;
using namespace dtls_test;

// Loses the client's first key-exchange flights whole: the datagram that carries its
// ClientKeyExchange and the ChangeCipherSpec and Finished that follow it.
class KeyExchangeLoss {
 public:
  explicit KeyExchangeLoss(int flights) : flights_(flights) {}
  bool lose(const std::string& datagram) {
    if (datagram.size() < 14) return false;
    const uint8_t type = static_cast<uint8_t>(datagram[0]);
    const bool epochZero = datagram[3] == 0 && datagram[4] == 0;
    if (type == 22 && epochZero && handshakeType(datagram) == 16) {
      losing_ = lost_ < flights_;
      lost_ += losing_ ? 1 : 0;
      return losing_;
    }
    return losing_ && (type == 20 || !epochZero);
  }
  int lost() const { return lost_; }

 private:
  int flights_;
  int lost_ = 0;
  bool losing_ = false;
};

// `openssl s_client` over DTLS 1.2 to 127.0.0.1:port under the tool runner's limit. Its standard
// input is a FIFO the test writes to: held open read-write here, so neither side blocks on
// opening it, and closing it ends the client.
class OpensslClient {
 public:
  OpensslClient(uint16_t port, const std::string& dir, std::chrono::seconds limit = 20s)
      : fifo_(dir + "dtls_slow_client.in"), log_(dir + "dtls_slow_client.log") {
    ::unlink(fifo_.c_str());
    if (::mkfifo(fifo_.c_str(), 0600) != 0) return;
    input_ = ::open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
    if (input_ < 0) return;
    client_ = std::make_unique<tool_runner::ToolProcess>(
        tool_runner::ToolProcess::shell(
            "openssl s_client -dtls1_2 -connect 127.0.0.1:" + std::to_string(port) + " <" + fifo_),
        limit, tool_runner::ToolOptions::toFile(log_).named("openssl"));
  }
  ~OpensslClient() {
    if (input_ >= 0) ::close(input_);
    if (client_) client_->wait();
    ::unlink(fifo_.c_str());
  }
  bool started() const { return client_ != nullptr && client_->started(); }
  bool type(const std::string& line) {
    return ::write(input_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }
  std::string output() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string fifo_;
  std::string log_;
  int input_ = -1;
  std::unique_ptr<tool_runner::ToolProcess> client_;
};

// Ports of the sender's host that re-send a ClientHello without the cookie every 20 ms and never
// read what comes back, from a thread this object starts and joins.
class CookielessPorts {
 public:
  CookielessPorts(uint16_t serverPort, int count)
      : ports_(count), hello_(clientHelloWithoutCookie(serverPort)) {
    asking_ = std::thread([this, serverPort] {
      while (!stop_) {
        for (const RawSocket& port : ports_) port.sendTo(serverPort, hello_);
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  ~CookielessPorts() {
    stop_ = true;
    if (asking_.joinable()) asking_.join();
  }
  bool asking() const { return asking_.joinable() && handshakeType(hello_) == 1; }

 private:
  std::vector<RawSocket> ports_;
  std::string hello_;
  std::atomic<bool> stop_{false};
  std::thread asking_;
};

TEST_F(DtlsSdkTest, SlowClientIsAwaitedWhileNoOtherPortAsks) {
  const struct {
    const char* what;
    bool heldOff;
  } cases[] = {{"nobody else asks", false}, {"a half-handshake from another port held it off first", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Server server;
    ASSERT_TRUE(server.create());
    sender_client::DtlsClient silent;
    if (c.heldOff) {
      ASSERT_TRUE(stallAfterCookieRound(server, silent));
    }
    KeyExchangeLoss loss(3);
    server.loseIncoming = [&](const std::string& datagram) { return loss.lose(datagram); };

    OpensslClient client(server.port(), ::testing::TempDir());
    ASSERT_TRUE(client.started());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(server.pumpUntil([&] { return dtls_is_handshake_done(server.handle) == 1; }, 15s))
        << client.output();
    EXPECT_EQ(loss.lost(), 3);
    EXPECT_GT(std::chrono::steady_clock::now() - started, 6s);

    ASSERT_TRUE(client.type("cast\n"));
    ASSERT_TRUE(server.pumpUntil([&] { return !server.plaintext.empty(); }));
    EXPECT_EQ(server.plaintext.back(), "cast\n");
  }
}

// Another port stalls after the cookie round, then four more keep asking without ever returning
// the cookie, and only then the sender's client starts: it is served once the stalled handshake
// has had its bound, whatever the four go on sending.
TEST_F(DtlsSdkTest, PortsThatNeverReturnTheCookieDoNotHoldTheClientOff) {
  Server server;
  ASSERT_TRUE(server.create());
  sender_client::DtlsClient stalled;
  ASSERT_TRUE(stallAfterCookieRound(server, stalled));
  CookielessPorts flood(server.port(), 4);
  ASSERT_TRUE(flood.asking());
  server.pumpUntil([] { return false; }, 100ms);

  OpensslClient client(server.port(), ::testing::TempDir(), 30s);
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(server.pumpUntil([&] { return dtls_is_handshake_done(server.handle) == 1; }, 25s))
      << client.output();
  ASSERT_TRUE(client.type("cast\n"));
  ASSERT_TRUE(server.pumpUntil([&] { return !server.plaintext.empty(); }));
  EXPECT_EQ(server.plaintext.back(), "cast\n");
}

}  // namespace
