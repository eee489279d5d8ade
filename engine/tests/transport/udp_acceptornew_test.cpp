/*
 * Runs the engine's UDP acceptor on a real reactor thread and checks, through loopback sockets,
 * how datagrams become connections and how those connections end. The handler attaches one
 * recording user to each new connection, and both write into one journal, so the order of notices
 * and data can be compared as plain strings. The acceptor, the users and the journal belong to the
 * reactor thread; tests reach them through runOn or eventually. The acceptor must go before the
 * users, because its destruction still calls them.
 */
#include "core/ovixcast/udp_acceptornew.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ovixcast/close_reason.h"
#include "core/ovixcast/i_new_udp_connection_handler.h"
#include "core/ovixcast/i_udp_connection_user.h"
#include "core/ovixcast/udp_connection.h"
#include "transport_test_support.h"

namespace {

using namespace transport_test;

// Lives on the reactor thread; one journal shows the order of notices and datagrams.
struct UdpRecordingUser : cm::IUdpConnectionUser {
  // Registers itself with the connection, so this object must outlive any callback the connection
  // can still make. The journal is borrowed from the handler.
  UdpRecordingUser(cm::UdpConnection* c, std::vector<std::string>* j) : connection(c), journal(j) {
    connection->setUser(this);
  }
  // Reads one byte past the payload, so the caller's buffer must extend beyond len. The "|NUL"
  // suffix records that this byte was a terminator: "abc" becomes "data <key> abc|NUL".
  int onData(const char* data, unsigned len) override {
    journal->push_back("data " + connection->m_key + " " + std::string(data, len) +
                       (data[len] == '\0' ? "|NUL" : ""));
    return 0;
  }
  int onWritable() override { return 0; }
  int onClose(int reason) override {
    closes.push_back(reason);
    return 0;
  }
  int onError(int) override { return 0; }

  cm::UdpConnection* connection;
  std::vector<std::string>* journal;
  std::vector<int> closes;
};

struct UdpRecordingHandler : cm::INewUdpConnectionHandler {
  void onNewUdpConnection(cm::UdpConnection* connection) override {
    journal.push_back("new " + connection->m_key);
    users.push_back(std::make_unique<UdpRecordingUser>(connection, &journal));
  }
  // The 99 stands for "no such user", which keeps a missing connection from passing as one that
  // was never closed (an empty list).
  std::vector<int> closesOf(size_t i) { return i < users.size() ? users[i]->closes : std::vector<int>{99}; }

  std::vector<std::string> journal;
  std::vector<std::unique_ptr<UdpRecordingUser>> users;
};

class UdpLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(thread_.start(true), 0);
    port_ = freePort(SOCK_DGRAM);
    ASSERT_EQ(runOn(thread_, [this] { return listen(); }), 0);
  }
  // Runs on the reactor thread while it is still alive. Resetting the acceptor calls onClose on
  // the remaining users, so freeing them first would leave it with dangling pointers.
  void TearDown() override {
    runOn(thread_, [this] {
      acceptor_.reset();
      handler_.users.clear();
      return 0;
    });
    thread_.stop();
    thread_.join();
  }
  // Virtual so that a derived fixture can build the acceptor differently; SetUp calls it once the
  // port is chosen.
  virtual int listen() {
    acceptor_ = std::make_unique<cm::UdpAcceptornew>(&thread_, &handler_);
    return acceptor_->startListen(port_, kLoopback);
  }
  // Returns a copy made on the reactor thread, so the test can compare it while more datagrams
  // arrive.
  std::vector<std::string> journal() {
    return runOn(thread_, [this] { return handler_.journal; });
  }
  bool journalReaches(size_t size) {
    return eventually(thread_, [this, size] { return handler_.journal.size() >= size; });
  }
  void sweep(int times) {
    runOn(thread_, [this, times] {
      for (int i = 0; i < times; ++i) acceptor_->checkIdleConnections();
      return 0;
    });
  }
  std::string key(PeerSocket& peer) { return "127.0.0.1:" + std::to_string(peer.port()); }

  cm::IOThread thread_{"cm.iothread"};
  UdpRecordingHandler handler_;
  std::unique_ptr<cm::UdpAcceptornew> acceptor_;
  uint16_t port_ = 0;
};

TEST_F(UdpLayerTest, PeersAndDatagrams) {
  LogCapture& logs = LogCapture::start();
  runOn(thread_, [this] {
    acceptor_->setMaxDatagramSize(100);
    return 0;
  });
  PeerSocket a(SOCK_DGRAM), b(SOCK_DGRAM), silent(SOCK_DGRAM), big(SOCK_DGRAM);
  for (PeerSocket* p : {&a, &b, &silent, &big}) ASSERT_TRUE(p->bindLoopback());

  struct Step {
    PeerSocket* peer;
    std::string payload;
  };
  const std::string hundred(100, 'h');
  const std::vector<Step> steps = {
      {&a, "abc"},                    // new peer: notice, then the datagram
      {&silent, ""},                  // empty: creates nothing
      {&b, std::string("x\0y", 3)},   // second peer on another port; a NUL inside stays in the bytes
      {&big, std::string(101, 'z')},  // larger than the limit: dropped, no connection
      {&a, hundred},                  // exactly the limit: delivered
  };
  for (const Step& step : steps) step.peer->sendTo(port_, step.payload);
  ASSERT_TRUE(journalReaches(5));
  // Five entries are already there; the pause gives a surplus one time to show up before the exact
  // comparison.
  std::this_thread::sleep_for(20ms);

  EXPECT_EQ(journal(), (std::vector<std::string>{
                           "new " + key(a),
                           "data " + key(a) + " abc|NUL",
                           "new " + key(b),
                           "data " + key(b) + " " + std::string("x\0y", 3) + "|NUL",
                           "data " + key(a) + " " + hundred + "|NUL",
                       }));
  // Only the 101-byte datagram logs a drop; the empty one is passed over without such a line.
  EXPECT_EQ(logs.containing("dropped").size(), 1u);
  EXPECT_EQ(logs.containing("udpConnSession insert element:key: " + key(a)).size(), 1u);
}

TEST_F(UdpLayerTest, StartListenOnPortInUseFailsAndMayBeRetried) {
  PeerSocket blocker(SOCK_DGRAM);
  const uint16_t busy = freePort(SOCK_DGRAM);
  ASSERT_TRUE(blocker.bindLoopback(busy));
  cm::UdpAcceptornew* second = nullptr;
  EXPECT_EQ(runOn(thread_,
                  [&] {
                    second = new cm::UdpAcceptornew(&thread_, &handler_);
                    return second->startListen(busy, kLoopback);
                  }),
            -1);
  blocker.closeNow();
  // The same object is retried, so a failed bind must leave it able to listen again.
  EXPECT_EQ(runOn(thread_, [&] { return second->startListen(busy, kLoopback); }), 0);
  EXPECT_EQ(runOn(thread_, [&] { return second->startListen(busy, kLoopback); }), -1);  // already open

  PeerSocket peer(SOCK_DGRAM);
  ASSERT_TRUE(peer.bindLoopback());
  peer.sendTo(busy, "late");
  EXPECT_TRUE(journalReaches(2));
  runOn(thread_, [&] {
    delete second;
    return 0;
  });
}

TEST_F(UdpLayerTest, SilentPeerIsDroppedAtTwelfthSweep) {
  LogCapture& logs = LogCapture::start();
  PeerSocket peer(SOCK_DGRAM);
  ASSERT_TRUE(peer.bindLoopback());
  peer.sendTo(port_, "hi");
  ASSERT_TRUE(journalReaches(2));

  sweep(11);
  // Without this datagram the next sweep would be the twelfth in a row. With it, 11 + 11 sweeps
  // pass and the user is still open; one more closes it.
  peer.sendTo(port_, "again");  // a datagram starts the count anew
  // The datagram must be handled before the sweeps resume, or it would reset the count midway.
  ASSERT_TRUE(journalReaches(3));
  sweep(11);
  EXPECT_TRUE(runOn(thread_, [this] { return handler_.closesOf(0); }).empty());
  EXPECT_TRUE(logs.containing("rmv nodata timeout udp conn").empty());

  sweep(1);
  EXPECT_EQ(runOn(thread_, [this] { return handler_.closesOf(0); }), std::vector<int>{cm::kCloseUdpIdle});
  EXPECT_EQ(logs.containing("rmv nodata timeout udp conn " + key(peer)).size(), 1u);
  // Twelve sweeps would be enough to close the connection again if it were still listed.
  sweep(12);  // gone from the table: not told twice
  EXPECT_EQ(runOn(thread_, [this] { return handler_.closesOf(0); }), std::vector<int>{cm::kCloseUdpIdle});

  peer.sendTo(port_, "back");  // the same address and port make a new connection
  ASSERT_TRUE(journalReaches(5));
  // Entries 0 to 2 are the first notice, "hi" and "again", so index 3 is the second notice.
  EXPECT_EQ(journal()[3], "new " + key(peer));
}

class UdpFastSweepTest : public UdpLayerTest {
 protected:
  int listen() override {
    // The extra argument 2 lets the acceptor's own timer reach the drop within the three seconds
    // eventually waits; this test never calls sweep.
    acceptor_ = std::make_unique<cm::UdpAcceptornew>(&thread_, &handler_, 2);
    return acceptor_->startListen(port_, kLoopback);
  }
};

TEST_F(UdpFastSweepTest, SweepTimerDropsSilentPeer) {
  PeerSocket peer(SOCK_DGRAM);
  ASSERT_TRUE(peer.bindLoopback());
  peer.sendTo(port_, "hi");
  EXPECT_TRUE(
      eventually(thread_, [this] { return handler_.closesOf(0) == std::vector<int>{cm::kCloseUdpIdle}; }));
}

TEST_F(UdpLayerTest, AcceptorGoingTellsEveryUser) {
  LogCapture& logs = LogCapture::start();
  PeerSocket a(SOCK_DGRAM), b(SOCK_DGRAM);
  ASSERT_TRUE(a.bindLoopback());
  ASSERT_TRUE(b.bindLoopback());
  a.sendTo(port_, "1");
  b.sendTo(port_, "2");
  ASSERT_TRUE(journalReaches(4));
  // Checking within the same piece of reactor work proves that the users are told during the
  // destruction itself, not by a later event.
  runOn(thread_, [this] {
    acceptor_.reset();
    EXPECT_EQ(handler_.closesOf(0), std::vector<int>{cm::kCloseConnectionEnded});
    EXPECT_EQ(handler_.closesOf(1), std::vector<int>{cm::kCloseConnectionEnded});
    return 0;
  });
  EXPECT_EQ(logs.containing("erase udpconnection resources: Remote host addr: ").size(), 2u);
}

}  // namespace
