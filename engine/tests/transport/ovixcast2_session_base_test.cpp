/*
 * Checks how the TCP session base cuts the byte stream into texts, queues what it cannot write,
 * and ends its calls on close. The framing cases hand bytes straight to onData; the fixture's
 * tests go through a real acceptor on loopback, where the handler wraps a new connection in a
 * session. Sessions live on the reactor thread, so tests reach them through runOn and wait for
 * them with eventually.
 */
#include "core/ovixcast2/ovixcast2_session_base.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cast2_fakes.h"
#include "core/ovixcast/close_reason.h"
#include "core/ovixcast/i_new_connection_handler.h"
#include "core/ovixcast/tcp_acceptor.h"
#include "core/ovixcast/tcp_connection.h"
#include "recording_session.h"
#include "transport_test_support.h"

namespace {

using namespace transport_test;

// Notes the error, then lets the base handle it, so a test sees both the report and its effects.
// `held` shows how many bytes wait for their NUL.
class TestTcpSession : public RecordingSession<cm::OvixCast2SessionBase> {
 public:
  using RecordingSession::RecordingSession;
  int onError(int reason) override {
    errors.push_back(reason);
    return cm::OvixCast2SessionBase::onError(reason);
  }
  uint32_t held() const { return buffer_idx; }

  std::vector<int> errors;
};

// One row: the chunks given to onData in order, then the texts, errors and held byte count
// expected after the last chunk.
struct FramingCase {
  const char* name;
  std::vector<std::string> reads;
  std::vector<std::string> texts;
  std::vector<int> errors;
  uint32_t held;
};

// The explicit length keeps embedded NULs; building from the literal alone would stop at the first
// one.
std::string bytes(const char* s, size_t n) { return std::string(s, n); }

TEST(OvixCast2SessionBaseFraming, CutsTextsAtNul) {
  const std::string x2047(2047, 'x');
  const std::string y2048(2048, 'y');
  // The rows circle a limit of 2048 bytes. A text of 2047 plus its NUL fits; 2048 bytes without a
  // NUL are held with no error until another read comes. In the "q" row 1 + 2048 bytes arrive with
  // no NUL, so one overflow is expected and 2048 bytes stay held.
  const std::vector<FramingCase> cases = {
      {"two texts in one read", {bytes("a\0b\0", 4)}, {"a", "b"}, {}, 0},
      {"text split over reads", {"ab", bytes("c\0", 2)}, {"abc"}, {}, 0},
      {"two NULs in a row", {bytes("\0\0", 2)}, {"", ""}, {}, 0},
      {"2047 bytes and NUL fit", {x2047 + '\0'}, {x2047}, {}, 0},
      {"unfinished tail is held", {bytes("a\0bc", 4)}, {"a"}, {}, 2},
      {"2048 held bytes fit until more come", {y2048}, {}, {}, 2048},
      {"2048 held bytes overflow on the next read",
       {y2048, bytes("z\0", 2)},
       {},
       {cm::kCloseRecvOverflow},
       2048},
      {"complete texts go out before an over-long one",
       {bytes("a\0b\0", 4) + std::string(2100, 'y')},
       {"a", "b"},
       {cm::kCloseRecvOverflow},
       2048},
      {"over-long text across reads", {"q", std::string(2048, 'r')}, {}, {cm::kCloseRecvOverflow}, 2048},
  };
  cm::IOThread thread("cm.iothread");
  ASSERT_EQ(thread.start(true), 0);
  FakeCallUser callUser;
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    runOn(thread, [&] {
      // A new session per row, so held bytes do not carry over; framing needs no connection, hence
      // the null.
      TestTcpSession session(&callUser, nullptr);
      for (const std::string& read : c.reads) session.onData(read.data(), static_cast<unsigned>(read.size()));
      EXPECT_EQ(session.texts, c.texts);
      EXPECT_EQ(session.errors, c.errors);
      EXPECT_EQ(session.held(), c.held);
      return 0;
    });
  }
  thread.stop();
  thread.join();
}

struct SessionHandler : cm::INewConnectionHandler {
  void onNewConnection(cm::TcpConnection* connection) override {
    // Runs before the session takes the connection, so a test can still change socket options.
    if (beforeSession) beforeSession(connection);
    sessions.push_back(std::make_unique<TestTcpSession>(callUser, connection));
  }
  TestTcpSession* session(size_t i) { return i < sessions.size() ? sessions[i].get() : nullptr; }

  cm::OvixCast2CallUser* callUser = nullptr;
  std::function<void(cm::TcpConnection*)> beforeSession;
  std::vector<std::unique_ptr<TestTcpSession>> sessions;
};

class OvixCast2SessionBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handler_.callUser = &callUser_;
    ASSERT_EQ(thread_.start(true), 0);
    port_ = freePort(SOCK_STREAM);
    ASSERT_EQ(runOn(thread_,
                    [this] {
                      acceptor_ = std::make_unique<cm::TcpAcceptor>(&thread_, &handler_);
                      return acceptor_->startListen(port_, kLoopback);
                    }),
              0);
  }
  void TearDown() override {
    runOn(thread_, [this] {
      handler_.sessions.clear();  // a session that never closed releases its connection
      acceptor_.reset();
      return 0;
    });
    thread_.stop();
    thread_.join();
  }
  void connect(PeerSocket& peer) {
    ASSERT_TRUE(peer.connectTo(port_));
    ASSERT_TRUE(eventually(thread_, [this] { return handler_.session(0) != nullptr; }));
  }
  template <class F>
  auto onSession(F fn) {
    return runOn(thread_, [this, fn] { return fn(*handler_.session(0)); });
  }

  cm::IOThread thread_{"cm.iothread"};
  FakeCallUser callUser_;
  SessionHandler handler_;
  std::unique_ptr<cm::TcpAcceptor> acceptor_;
  uint16_t port_ = 0;
};

TEST_F(OvixCast2SessionBaseTest, TextsArriveOverTheSocket) {
  PeerSocket peer(SOCK_STREAM);
  connect(peer);
  // 23 bytes: a 15-byte text, its NUL and the first 7 bytes of the next text, which the second
  // write completes.
  peer.sendAll(bytes("{\"msg\":\"login\"}\0{\"msg\":", 23));
  peer.sendAll(bytes("\"heart_beat\"}\0", 14));
  ASSERT_TRUE(eventually(thread_, [this] { return handler_.session(0)->texts.size() == 2; }));
  EXPECT_EQ(onSession([](TestTcpSession& s) { return s.texts; }),
            (std::vector<std::string>{"{\"msg\":\"login\"}", "{\"msg\":\"heart_beat\"}"}));
}

TEST_F(OvixCast2SessionBaseTest, SendTextWritesTextAndOneNulWithSecretsMasked) {
  LogCapture& logs = LogCapture::start();
  PeerSocket peer(SOCK_STREAM);
  connect(peer);
  const std::string text = "{\"msg\":\"login_rsp\",\"tokon\":\"abcdef0123\"}";
  EXPECT_EQ(onSession([text](TestTcpSession& s) { return s.sendText(text); }), 0);
  // The extra byte is the NUL; the quiet time then shows that no second one follows.
  EXPECT_EQ(peer.readBytes(text.size() + 1), text + '\0');
  EXPECT_TRUE(peer.quietFor(30ms));

  auto lines = logs.containing("send msg:");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("abcdef0123"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("login_rsp"), std::string::npos) << lines[0];
}

// Distinct bytes per message, so a skipped or repeated byte shows.
std::string pattern(size_t size, int seed) {
  // 7 and 251 share no factor, so the bytes repeat after 251 positions; seed 1 starts 31, 38, 45
  // and seed 2 starts 62, 69.
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i)
    out[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed) * 31) % 251);
  return out;
}

TEST_F(OvixCast2SessionBaseTest, PartialWritesKeepOrderAndBytesAndFullQueueRefuses) {
  // Small buffers on both ends keep the kernel from taking the large messages at once. The receive
  // size is set before connecting, as TCP settles its window then.
  handler_.beforeSession = [](cm::TcpConnection* connection) {
    int small = 4096;
    connection->peer().set_option(SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
  };
  PeerSocket peer(SOCK_STREAM);
  int small = 4096;
  setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  connect(peer);

  const std::string inBlock = pattern(60000, 1);   // fits the send block, cannot leave at once
  const std::string ownBlock = pattern(70000, 2);  // larger than the send block: queued on its own
  const std::string refused = pattern(100, 3);     // the queue already holds 16,384 bytes or more
  auto results = onSession([&](TestTcpSession& s) {
    // The braces evaluate left to right within one task on the reactor thread, so it cannot drain
    // the queue between the sends and the third is refused.
    return std::vector<int>{s.send(inBlock.data(), static_cast<unsigned>(inBlock.size())),
                            s.send(ownBlock.data(), static_cast<unsigned>(ownBlock.size())),
                            s.send(refused.data(), static_cast<unsigned>(refused.size()))};
  });
  EXPECT_EQ(results, (std::vector<int>{0, 0, -1}));

  // Compared as a bool so a failure does not print 130,000 bytes.
  EXPECT_EQ(peer.readBytes(inBlock.size() + ownBlock.size()) == inBlock + ownBlock, true);
  EXPECT_TRUE(peer.quietFor(30ms));

  // Once the peer has read the backlog, sending works again, and the earlier refusal has raised no
  // error.
  const std::string after = pattern(5000, 4);
  EXPECT_EQ(
      onSession([&](TestTcpSession& s) { return s.send(after.data(), static_cast<unsigned>(after.size())); }),
      0);
  EXPECT_EQ(peer.readBytes(after.size()) == after, true);
  EXPECT_TRUE(onSession([](TestTcpSession& s) { return s.errors; }).empty());
}

TEST_F(OvixCast2SessionBaseTest, PeerCloseEndsEveryCallOnce) {
  PeerSocket peer(SOCK_STREAM);
  connect(peer);
  // Taken now, since the close empties the table.
  auto calls = onSession([](TestTcpSession& s) { return addTwoCalls(s); });
  peer.closeNow();
  ASSERT_TRUE(eventually(thread_, [this] { return !handler_.session(0)->sessionCloses.empty(); }));

  onSession([&](TestTcpSession& s) {
    s.onClose(cm::kCloseConnectionEnded);  // a second close does nothing
    EXPECT_EQ(s.sessionCloses, std::vector<int>{cm::kCloseConnectionEnded});
    EXPECT_EQ(callUser_.ends,
              (std::vector<std::pair<cm::OvixCast2Call*, int>>{{calls[0], cm::kCloseConnectionEnded},
                                                               {calls[1], cm::kCloseConnectionEnded}}));
    EXPECT_TRUE(s.m_calls.empty());
    EXPECT_EQ(s.m_connection, nullptr);
    // Nothing is written after the close.
    EXPECT_EQ(s.sendText("{\"msg\":\"hangup\"}"), -2);
    EXPECT_EQ(s.doSend(), 0);
    return 0;
  });
}

}  // namespace
