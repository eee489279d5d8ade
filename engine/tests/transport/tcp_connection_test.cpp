/*
 * Checks the TCP acceptor and connection without a session on top: listening, accepting, delivery,
 * write notices and release. A recording user claims a connection in the handler and notes what it
 * is told; releasing it detaches the user, closes the socket and leaves deletion to the
 * connection. Acceptor, handler and users are touched on the reactor thread, so tests go through
 * runOn and poll with eventually.
 */
#include "core/ovixcast/tcp_connection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ovixcast/close_reason.h"
#include "core/ovixcast/i_new_connection_handler.h"
#include "core/ovixcast/i_tcp_connection_user.h"
#include "core/ovixcast/tcp_acceptor.h"
#include "transport_test_support.h"

namespace {

using namespace transport_test;

// Everything below lives on the reactor thread; the test reads it through runOn.
struct RecordingUser : cm::ITcpConnectionUser {
  explicit RecordingUser(cm::TcpConnection* c) : connection(c) { connection->setUser(this); }
  ~RecordingUser() override { release(); }
  int onData(const char* data, unsigned len) override {
    // Kept before a possible release, so the bytes that trigger it are still recorded.
    data_.append(data, len);
    if (releaseOnData) release();
    return 0;
  }
  int onWritable() override {
    ++writables;
    return 0;
  }
  int onClose(int reason) override {
    closes.push_back(reason);
    release();
    return 0;
  }
  int onError(int) override { return 0; }
  void release() {
    // Reached from onData, onClose and the destructor, so a repeated call must do nothing.
    if (!connection) return;
    // Detached first, so the close cannot call back into this user. asyncDelete is used because
    // release() may run inside a callback from this very connection, which must outlive that call.
    connection->setUser(nullptr);
    connection->close();
    connection->asyncDelete();
    connection = nullptr;
  }

  cm::TcpConnection* connection;
  std::string data_;
  std::vector<int> closes;
  int writables = 0;
  bool releaseOnData = false;
};

struct RecordingHandler : cm::INewConnectionHandler {
  void onNewConnection(cm::TcpConnection* connection) override {
    // Counted even when unclaimed, because connectPeer waits on this number.
    ++notices;
    if (!claim) return;  // left unclaimed on purpose
    users.push_back(std::make_unique<RecordingUser>(connection));
    // Copied when the connection arrives, so a test must set the handler's flag before it
    // connects.
    users.back()->releaseOnData = releaseOnData;
  }
  RecordingUser* user(size_t i) { return i < users.size() ? users[i].get() : nullptr; }

  std::vector<std::unique_ptr<RecordingUser>> users;
  int notices = 0;
  bool claim = true;
  bool releaseOnData = false;
};

class TcpLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(thread_.start(true), 0);
    port_ = freePort(SOCK_STREAM);
    int rc = runOn(thread_, [this] {
      acceptor_ = new cm::TcpAcceptor(&thread_, &handler_);
      return acceptor_->startListen(port_, kLoopback);
    });
    ASSERT_EQ(rc, 0);
  }
  void TearDown() override {
    runOn(thread_, [this] {
      // Goes before the users so that its closing connections still find them alive; deleting null
      // is harmless for the test that has already deleted it.
      delete acceptor_;
      acceptor_ = nullptr;
      handler_.users.clear();
    });
    thread_.stop();
    thread_.join();
  }
  // Connects a peer and waits until the handler has heard of it.
  void connectPeer(PeerSocket& peer) {
    // Read before connecting, so the wait is for this peer even when others came earlier.
    int before = runOn(thread_, [this] { return handler_.notices; });
    ASSERT_TRUE(peer.connectTo(port_));
    ASSERT_TRUE(eventually(thread_, [&] { return handler_.notices > before; }));
  }

  cm::IOThread thread_{"cm.iothread"};
  RecordingHandler handler_;
  cm::TcpAcceptor* acceptor_ = nullptr;
  uint16_t port_ = 0;
};

TEST_F(TcpLayerTest, ListenStartStopAndPortInUse) {
  auto results = runOn(thread_, [this] {
    std::vector<int> r;
    cm::TcpAcceptor other(&thread_, &handler_);
    other.stopListen();                                     // not started: nothing happens
    r.push_back(acceptor_->startListen(port_, kLoopback));  // already started
    r.push_back(other.startListen(port_, kLoopback));       // port in use
    r.push_back(other.startListen(port_, kLoopback));       // a failed listen can be retried
    other.stopListen();
    acceptor_->stopListen();
    r.push_back(other.startListen(port_, kLoopback));  // the port is free again
    other.stopListen();
    return r;
  });
  // In order: -4 for a second start, -1 twice for the busy port, then 0 once the first acceptor
  // has let it go.
  EXPECT_EQ(results, (std::vector<int>{-4, -1, -1, 0}));
  PeerSocket late(SOCK_STREAM);
  EXPECT_FALSE(late.connectTo(port_));
}

TEST_F(TcpLayerTest, PeerDataThenCloseGivesDataAndOneClose) {
  PeerSocket peer(SOCK_STREAM);
  connectPeer(peer);
  peer.sendAll("hello");
  // Closing straight after the write checks that pending data is delivered before the close.
  peer.closeNow();
  ASSERT_TRUE(eventually(thread_, [this] { return handler_.user(0) && !handler_.user(0)->closes.empty(); }));
  std::this_thread::sleep_for(30ms);
  runOn(thread_, [&] {
    RecordingUser* user = handler_.user(0);
    EXPECT_EQ(user->data_, "hello");
    EXPECT_EQ(user->closes, std::vector<int>{cm::kCloseConnectionEnded});
    return 0;
  });
}

// Numeric, never a host name.
TEST_F(TcpLayerTest, PeerNameIsDottedAddressAndPort) {
  PeerSocket peer(SOCK_STREAM);
  connectPeer(peer);
  std::string name = runOn(thread_, [this] { return handler_.user(0)->connection->m_peerName; });
  EXPECT_EQ(name, "127.0.0.1:" + std::to_string(peer.port()));
}

TEST_F(TcpLayerTest, AcceptedSocketIsNonBlockingWithKeepAlive) {
  PeerSocket peer(SOCK_STREAM);
  connectPeer(peer);
  auto options = runOn(thread_, [this] {
    int fd = static_cast<int>(handler_.user(0)->connection->get_handle());
    std::vector<int> values;
    const std::vector<std::pair<int, int>> queried = {{SOL_SOCKET, SO_KEEPALIVE},
                                                      {IPPROTO_TCP, TCP_KEEPIDLE},
                                                      {IPPROTO_TCP, TCP_KEEPINTVL},
                                                      {IPPROTO_TCP, TCP_KEEPCNT}};
    for (auto [level, name] : queried) {
      // Stays -1 if the query fails, which the comparison then shows.
      int value = -1;
      socklen_t len = sizeof(value);
      getsockopt(fd, level, name, &value, &len);
      values.push_back(value);
    }
    values.push_back((fcntl(fd, F_GETFL) & O_NONBLOCK) ? 1 : 0);
    return values;
  });
  // Keep-alive on, first probe after 30 idle seconds, then every 5 seconds up to 10 probes, and
  // non-blocking: a vanished peer is noticed after about 30 + 5 * 10 = 80 seconds.
  EXPECT_EQ(options, (std::vector<int>{1, 30, 5, 10, 1}));
}

TEST_F(TcpLayerTest, WritabilityIsReportedOnlyWhileAskedFor) {
  PeerSocket peer(SOCK_STREAM);
  connectPeer(peer);
  // An idle socket is writable all along, so a standing write interest would raise the count here.
  std::this_thread::sleep_for(60ms);  // a few reactor slices
  EXPECT_EQ(runOn(thread_, [this] { return handler_.user(0)->writables; }), 0);

  EXPECT_EQ(runOn(thread_, [this] { return handler_.user(0)->connection->scheduleWrite(); }), 0);
  ASSERT_TRUE(eventually(thread_, [this] { return handler_.user(0)->writables > 0; }));
  // Cancel and count in one task, so no notice can slip in between.
  int afterCancel = runOn(thread_, [this] {
    handler_.user(0)->connection->cancelWrite();
    return handler_.user(0)->writables;
  });
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(runOn(thread_, [this] { return handler_.user(0)->writables; }), afterCancel);
}

TEST_F(TcpLayerTest, StopListenKeepsAcceptedConnections) {
  PeerSocket first(SOCK_STREAM);
  connectPeer(first);
  runOn(thread_, [this] {
    acceptor_->stopListen();
    return 0;
  });
  PeerSocket second(SOCK_STREAM);
  EXPECT_FALSE(second.connectTo(port_));
  first.sendAll("still here");
  EXPECT_TRUE(eventually(thread_, [this] { return handler_.user(0)->data_ == "still here"; }));
}

TEST_F(TcpLayerTest, ReleasedConnectionReachesItsFormerUserNoMore) {
  runOn(thread_, [this] { return handler_.releaseOnData = true; });
  PeerSocket peer(SOCK_STREAM);
  connectPeer(peer);
  peer.sendAll("one");
  ASSERT_TRUE(eventually(thread_, [this] { return !handler_.user(0)->data_.empty(); }));
  // The released connection is closed: the peer sees the end, the user hears nothing more.
  EXPECT_EQ(peer.readBytes(1), "");
  ::send(peer.fd(), "two", 3, MSG_NOSIGNAL);
  peer.closeNow();
  std::this_thread::sleep_for(30ms);
  runOn(thread_, [this] {
    // "two" was sent after the release, so it must not be added.
    EXPECT_EQ(handler_.user(0)->data_, "one");
    EXPECT_TRUE(handler_.user(0)->closes.empty());
    return 0;
  });
}

TEST_F(TcpLayerTest, AcceptorGoingClosesClaimedAndReleasesUnclaimedConnections) {
  PeerSocket claimed(SOCK_STREAM);
  connectPeer(claimed);
  // Switched off after the first peer, which leaves one connection with a user and one without.
  runOn(thread_, [this] { return handler_.claim = false; });
  PeerSocket unclaimed(SOCK_STREAM);
  connectPeer(unclaimed);

  runOn(thread_, [this] {
    delete acceptor_;
    acceptor_ = nullptr;
    // Checked in the same task: the close is reported during the deletion, not later.
    EXPECT_EQ(handler_.user(0)->closes, std::vector<int>{cm::kCloseConnectionEnded});
    return 0;
  });
  // Both sockets are closed on the receiver's side (the unclaimed one is also freed: no leak).
  EXPECT_EQ(claimed.readBytes(1), "");
  // An empty read means end of stream; the peer sees it even though no user had claimed its
  // connection.
  EXPECT_EQ(unclaimed.readBytes(1), "");
}

}  // namespace
