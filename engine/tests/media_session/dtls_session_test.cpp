// A DTLS media socket on a reactor that the test runs on its own thread, with our DTLS library
// found beside this binary and a real OpenSSL DTLS 1.2 client on loopback.
#include "core/media/common/dtls_session.h"

#include <ace/Reactor.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "../support/log_capture.h"
#include "common/logger.h"
#include "core/media/common/dtls_sdk_intf.h"
#include "core/media/common/rtp_reactor_handle.h"
#include "sender_client/dtls_client.h"

namespace {

using namespace std::chrono_literals;
using sender_client::DtlsClient;
using test_support::LogCapture;

int handshakeType(const uint8_t* data, size_t length) {
  return length >= 14 && data[0] == 22 ? data[13] : -1;
}

// Handshake type of the next datagram on fd within two seconds, -1 when none came.
int nextHandshakeType(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 2000) <= 0) return -1;
  uint8_t buffer[1500];
  ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
  return n > 0 ? handshakeType(buffer, static_cast<size_t>(n)) : -1;
}

// A plaintext handshake_failure alert, as a client sends one when it gives up.
const std::string kFatalAlert("\x15\xfe\xfd\x00\x00\x00\x00\x00\x00\x00\x0a\x00\x02\x02\x28", 15);

class DtlsSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    LogCapture::instance();
    ASSERT_TRUE(DtlsSdkIntf::instance().load());
    ASSERT_EQ(DtlsSdkIntf::instance().initCtx(1, &dtlsLogCallback), 0);
  }
  void SetUp() override {
    LogCapture::instance().clear();
    const ACE_INET_Addr local(static_cast<u_short>(0), static_cast<ACE_UINT32>(INADDR_LOOPBACK));
    session_ = static_cast<DTLSSession*>(createUdpSession(&handle_, local, true, false, true, 0));
    ASSERT_NE(session_, nullptr);
    session_->setAllowedPeer(INADDR_LOOPBACK);
  }
  void TearDown() override {
    if (session_) destroySession(&handle_, session_);
  }
  // Runs the reactor on this thread until done() or the limit.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 3s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
      ACE_Time_Value slice(0, 5000);
      reactor_.handle_events(slice);
    }
    return done();
  }
  // A client on its own port that answers the cookie round and then goes silent.
  bool stallAfterCookieRound(DtlsClient& client) {
    client.setReceiveFilter(
        [](const uint8_t* data, size_t length) { return handshakeType(data, length) == 3; });
    if (!client.open(session_->localPort())) return false;
    std::thread peer([&] { client.handshake(200ms); });
    bool armed = runUntil([&] { return session_->handshakeTimerArmed(); }, 1s);
    peer.join();
    return armed;
  }

  ACE_Reactor reactor_;
  RtpReactorHandle handle_{&reactor_};
  DTLSSession* session_ = nullptr;
  LogCapture& log_ = LogCapture::instance();
};

// The cookie the receiver gave to one port of the sender's host is no good on another: there it
// earns a new cookie; on its own port the handshake goes on.
TEST_F(DtlsSessionTest, CookieIsGoodOnlyOnThePortItWasSentTo) {
  DtlsClient client;
  std::mutex lock;
  std::string withCookie;
  int hellos = 0;
  client.setSendFilter([&](const uint8_t* data, size_t length) {
    if (handshakeType(data, length) != 1) return true;
    std::lock_guard<std::mutex> guard(lock);
    if (++hellos == 2) withCookie.assign(reinterpret_cast<const char*>(data), length);
    return hellos < 2;
  });
  ASSERT_TRUE(client.open(session_->localPort()));
  std::thread peer([&] { client.handshake(300ms); });
  runUntil(
      [&] {
        std::lock_guard<std::mutex> guard(lock);
        return !withCookie.empty();
      },
      1s);
  peer.join();
  ASSERT_FALSE(withCookie.empty());

  const int other = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(other, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(session_->localPort());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const struct {
    const char* from;
    int fd;
    int answer;
  } cases[] = {{"another port", other, 3}, {"its own port", client.fd(), 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    ASSERT_EQ(
        ::sendto(c.fd, withCookie.data(), withCookie.size(), 0,
                 c.fd == other ? reinterpret_cast<sockaddr*>(&to) : nullptr, c.fd == other ? sizeof(to) : 0),
        static_cast<ssize_t>(withCookie.size()));
    std::atomic<int> answer{-2};
    std::thread reader([&] { answer = nextHandshakeType(c.fd); });
    runUntil([&] { return answer.load() != -2; });
    reader.join();
    EXPECT_EQ(answer, c.answer);
  }
  ::close(other);
}

// The 50 ms timer runs while a handshake is under way and stops when it fails; silence alone
// does not end it, another port that asks for a handshake does once the bound has passed, and
// that port is served.
TEST_F(DtlsSessionTest, HandshakeTimerRunsOnlyWhileAHandshakeIsUnderWay) {
  EXPECT_FALSE(session_->handshakeTimerArmed());
  DtlsClient failing;
  ASSERT_TRUE(stallAfterCookieRound(failing));
  ASSERT_TRUE(failing.sendRaw(kFatalAlert));
  EXPECT_TRUE(runUntil([&] { return !session_->handshakeTimerArmed(); }));
  EXPECT_EQ(log_.find(LOG_ERROR, "failed, listening again").size(), 1u);

  DtlsClient silent;
  ASSERT_TRUE(stallAfterCookieRound(silent));
  runUntil([] { return false; }, 1500ms);  // three bounds
  EXPECT_TRUE(session_->handshakeTimerArmed());
  EXPECT_TRUE(log_.find(LOG_WARN, "timed out, listening again").empty());

  DtlsClient client;
  ASSERT_TRUE(client.open(session_->localPort(), 100ms));
  std::atomic<int> done{-1};
  std::thread peer([&] { done = client.handshake(3s) ? 1 : 0; });
  EXPECT_TRUE(runUntil([&] { return done.load() != -1 && !session_->handshakeTimerArmed(); }, 4s));
  peer.join();
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(DtlsSdkIntf::instance().isHandshakeDone(session_->dtlsHandle()));
  EXPECT_EQ(log_.find(LOG_WARN, "timed out, listening again").size(), 1u);
}

// The receiver's first flight is lost and a datagram from another port of the sender's host
// comes in before the retransmission: the retransmission still goes to the handshake's port.
TEST_F(DtlsSessionTest, RetransmissionGoesToTheHandshakesPort) {
  const int other = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(other, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(session_->localPort());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  DtlsClient client;
  bool lost = false;
  client.setReceiveFilter([&](const uint8_t* data, size_t length) {
    if (lost || handshakeType(data, length) != 2) return true;
    lost = true;
    ::sendto(other, "junk", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    return false;
  });
  // The client's own retransmission would come only after ten seconds.
  ASSERT_TRUE(client.open(session_->localPort(), 10s));
  std::atomic<int> done{-1};
  std::thread peer([&] { done = client.handshake(2s) ? 1 : 0; });
  runUntil([&] { return done.load() != -1; });
  peer.join();
  ::close(other);
  EXPECT_TRUE(lost);
  EXPECT_EQ(done, 1);
}

}  // namespace
