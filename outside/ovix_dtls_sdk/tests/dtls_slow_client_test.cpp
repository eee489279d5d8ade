// The library with the timers it ships with (first retransmission after 1 s, handshake bound
// 3 s) against a real `openssl s_client` on its default timers, whose key-exchange flight is lost
// three times: its fourth copy comes some 7 s after the cookie round, as on a few lossy seconds
// of Wi-Fi.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "dtls_test_server.h"
#include "ovix_dtls_sdk.h"
#include "sender_client/dtls_client.h"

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

// `openssl s_client` over DTLS 1.2 to 127.0.0.1:port; its standard input is a pipe the test
// writes to, and coreutils' timeout ends it should the test hang.
class OpensslClient {
 public:
  OpensslClient(uint16_t port, const std::string& log) : log_(log) {
    const std::string command =
        "timeout -k 2 20 openssl s_client -dtls1_2 -connect 127.0.0.1:" + std::to_string(port) + " >" + log +
        " 2>&1";
    pipe_ = ::popen(command.c_str(), "w");
  }
  // Closing its input ends the client.
  ~OpensslClient() {
    if (pipe_) ::pclose(pipe_);
  }
  bool started() const { return pipe_ != nullptr; }
  bool type(const std::string& line) {
    return std::fputs(line.c_str(), pipe_) >= 0 && std::fflush(pipe_) == 0;
  }
  std::string output() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string log_;
  FILE* pipe_ = nullptr;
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

    OpensslClient client(server.port(), ::testing::TempDir() + "dtls_slow_client.log");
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

}  // namespace
