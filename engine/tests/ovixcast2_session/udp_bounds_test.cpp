// What a hostile UDP peer can make the signalling port hold: the transaction table of a
// logged-in session and the peer table stay within their bounds, and real senders still
// get in.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "session_fixture.h"
#include "support/log_capture.h"

namespace session_test {
namespace {

using test_support::LogCapture;

// A UDP socket of its own on 127.0.0.1 that sends one datagram to the port.
class RawPeer {
 public:
  explicit RawPeer(uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    to_.sin_family = AF_INET;
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to_.sin_port = htons(port);
  }
  ~RawPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;
  bool send(const std::string& bytes) {
    return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to_),
                    sizeof(to_)) == static_cast<ssize_t>(bytes.size());
  }

 private:
  int fd_;
  sockaddr_in to_{};
};

size_t countLines(uint32_t level, const std::string& needle) {
  return LogCapture::instance().find(level, needle).size();
}

class UdpBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.listening());
    LogCapture::instance().clear();
  }
  size_t peers() {
    return h.onThread([this] { return h.udpAcceptor->peerCount(); });
  }

  // Installed before the reactor thread logs for the first time.
  LogCapture& log = LogCapture::instance();
  // Long seconds, so no tick empties the table while it is filled.
  SessionHarness h{60000};
};

TEST_F(UdpBoundsTest, TransactionTableKeepsWithinCountAndBytes) {
  SenderClient c(Transport::Udp, h.port());
  ASSERT_TRUE(c.isOpen());
  LoginParams params;
  params.ft = 1;
  ASSERT_TRUE(c.login(params));

  const std::string padding(1000, 'p');
  const int requests = 600;
  for (int i = 0; i < requests; ++i) {
    Json::Value notify;
    notify["msg"] = "notify";
    notify["seq"] = c.nextSeq();
    notify["padding"] = padding;
    ASSERT_TRUE(c.send(notify));
    // Keeps the socket's receive buffer from overflowing.
    if (i % 50 == 49) h.onThread([] { return 0; });
  }
  // A request after the flood is still recorded, answered, and answered again when resent.
  auto answer = c.heartbeat();
  ASSERT_TRUE(answer);
  const std::string resend = c.lastSentText();
  ASSERT_TRUE(c.sendText(resend));
  auto again = c.receive();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text, answer->text);

  const auto held = h.onThread([this] {
    const cm::OvixCast2UdpServerSession* s = h.udpSession();
    const TransactionDB* db = s ? s->transactions() : nullptr;
    return db ? std::make_tuple(db->localList().size() + db->remoteList().size(), db->heldBytes(),
                                db->droppedCount())
              : std::make_tuple(size_t{0}, size_t{0}, uint64_t{0});
  });
  EXPECT_LE(std::get<0>(held), TransactionDB::kMaxTransactions);
  EXPECT_LE(std::get<1>(held), TransactionDB::kMaxBytes);
  EXPECT_GT(std::get<2>(held), 0u);
  // One warning for the whole burst.
  EXPECT_EQ(countLines(LOG_WARN, "transaction table full"), 1u);
}

TEST_F(UdpBoundsTest, SilentPeersMakeRoomAndALoggedInSenderStays) {
  SenderClient sender(Transport::Udp, h.port());
  ASSERT_TRUE(sender.isOpen());
  ASSERT_TRUE(sender.login());

  std::vector<std::unique_ptr<RawPeer>> flood;
  const size_t floodSize = cm::UdpAcceptornew::kMaxPendingPeers * 3;
  for (size_t i = 0; i < floodSize; ++i) {
    flood.push_back(std::make_unique<RawPeer>(h.port()));
    ASSERT_TRUE(flood.back()->send("x"));
    if (i % 50 == 49) h.onThread([] { return 0; });
  }
  ASSERT_TRUE(h.eventually([this] { return h.udpAcceptor->peerCount() > 1; }));
  h.onThread([] { return 0; });
  // The peers that never logged in are held at their bound, the logged-in one among them.
  EXPECT_LE(peers(), cm::UdpAcceptornew::kMaxPendingPeers + 1);
  auto stillThere = sender.heartbeat();
  ASSERT_TRUE(stillThere);
  EXPECT_EQ(stillThere->intValue("error"), -19);  // answered by its session: no call yet

  // A new sender gets in at once.
  SenderClient late(Transport::Udp, h.port());
  ASSERT_TRUE(late.isOpen());
  EXPECT_TRUE(late.login());
  EXPECT_EQ(countLines(LOG_WARN, "udp peers at their bound"), 1u);
}

}  // namespace
}  // namespace session_test
