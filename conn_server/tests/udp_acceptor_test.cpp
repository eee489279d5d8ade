/*
 * Tests how UDPAcceptor turns datagrams on port 8165 into connections, one per sender address and
 * port, and closes those that fall silent. The acceptor runs on the thread of an OvixAsyncEventCtx
 * and reports to Transport, which attaches a User to each new connection. Users and Transport
 * write what they see as text lines into one locked list, and the test thread waits for a number
 * of lines and compares them. FakeDongle sockets act as the peers, and the key of a line is the
 * peer's address and port.
 */
#include "ovix_conn/server/udp_acceptor.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_dongle.h"
#include "framework/ovix_async_event_ctx.h"
#include "framework/timer_scale.h"

namespace {

using namespace ovix_conn;

// Stands in for the session layer: one recording user per connection, all on the loop thread.
class Transport : public NewUDPConnHandlerInterface {
 public:
  struct User : UDPConnUserInterface {
    User(Transport& t, std::string k) : transport(t), key(std::move(k)) {}
    void onData(const char* data, int len) override {
      // The byte after the datagram must be the NUL the acceptor promises.
      transport.record(key + " data " + std::to_string(len) + (data[len] == '\0' ? " nul" : " no-nul"));
    }
    void onClose(int reason) override { transport.record(key + " close " + std::to_string(reason)); }
    Transport& transport;
    std::string key;
  };

  void onNewConnection(UDPConnection* connection) override {
    // The list owns the users and keeps them until the Transport is destroyed, also after their
    // connection closed, so the raw pointer given to the connection stays valid.
    users.push_back(std::make_unique<User>(*this, connection->key()));
    // The user has to be attached here, since the datagram that created the connection is
    // delivered to it right afterwards.
    connection->SetUser(users.back().get());
    record(connection->key() + " new");
  }

  void record(std::string line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(std::move(line));
    changed.notify_all();
  }
  // Counts all lines since the test began, so a later wait must include the earlier ones.
  bool waitFor(size_t count, int ms = 2000) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return lines.size() >= count; });
  }
  std::vector<std::string> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
  std::vector<std::unique_ptr<User>> users;
};

class UDPAcceptorTest : public ::testing::Test {
 protected:
  void start(int idleTickMs = TimerScale::kIdleTickMs) {
    // The scale is set before the acceptor exists, and the acceptor binds its port before the loop
    // thread starts to run.
    TimerScale::set(TimerScale::kSecondMs, idleTickMs);
    acceptor = std::make_unique<UDPAcceptor>(loop.base(), &transport, 8165);
    ASSERT_EQ(acceptor->Start(), 0);
    ASSERT_TRUE(loop.Start());
  }
  void TearDown() override {
    // Stopping the loop thread first means no callback can run while the acceptor is taken down.
    // The acceptor must also go before the loop, whose base it was given.
    loop.Uninit();
    if (acceptor) acceptor->Stop();
    acceptor.reset();
    TimerScale::set(TimerScale::kSecondMs, TimerScale::kIdleTickMs);
  }
  static std::string key(const conn_test::FakeDongle& d) { return "127.0.0.1:" + std::to_string(d.port()); }

  OvixAsyncEventCtx loop;
  Transport transport;
  std::unique_ptr<UDPAcceptor> acceptor;
};

TEST_F(UDPAcceptorTest, FirstDatagramCreatesTheConnectionBeforeItIsDelivered) {
  start();
  conn_test::FakeDongle a, b;
  a.sendRaw("one");
  // One datagram from a new peer gives two lines, "new" and "data". The second from a and the
  // first from b add one and two more, hence five below.
  ASSERT_TRUE(transport.waitFor(2));
  a.sendRaw("two!");
  b.sendRaw("x");
  ASSERT_TRUE(transport.waitFor(5));
  std::vector<std::string> lines = transport.snapshot();
  EXPECT_EQ(lines[0], key(a) + " new");
  EXPECT_EQ(lines[1], key(a) + " data 3 nul");
  EXPECT_EQ(lines[2], key(a) + " data 4 nul");
  // Same address, another port: another connection.
  EXPECT_EQ(lines[3], key(b) + " new");
  EXPECT_NE(key(a), key(b));
}

TEST_F(UDPAcceptorTest, DatagramOf2047BytesIsDeliveredAndLongerOnesAreDropped) {
  start();
  conn_test::FakeDongle big, fits;
  // 2048 bytes is the smallest size that is dropped. A dropped datagram must not create a
  // connection either, so this peer leaves no line at all.
  big.sendRaw(std::string(2048, 'b'));
  big.sendRaw(std::string(5000, 'b'));
  fits.sendRaw(std::string(2047, 'f'));
  ASSERT_TRUE(transport.waitFor(2));
  // Datagrams are read in order, so by now the oversized ones were read and dropped.
  std::vector<std::string> lines = transport.snapshot();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], key(fits) + " new");
  EXPECT_EQ(lines[1], key(fits) + " data 2047 nul");
}

TEST_F(UDPAcceptorTest, SilentPeerIsDroppedAfterSevenIdleTicksAndABusyOneStays) {
  constexpr int kTickMs = 25;
  start(kTickMs);
  conn_test::FakeDongle silent, busy;
  silent.sendRaw("s");
  busy.sendRaw("b");
  // Both peers are known once each has its "new" and its "data" line.
  ASSERT_TRUE(transport.waitFor(4));
  auto began = std::chrono::steady_clock::now();
  // The busy peer sends every two ticks, well inside seven.
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() - began < std::chrono::seconds(3)) {
    busy.sendRaw("b");
    // The busy peer pauses for 50 ms, while seven ticks of 25 ms make 175 ms.
    usleep(2 * kTickMs * 1000);
    for (const auto& line : transport.snapshot()) closed = closed || line == key(silent) + " close -9";
  }
  auto elapsed = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(closed);
  // The bound is six ticks, 150 ms, because the clock starts after the datagram was handled and
  // the first tick may follow almost at once.
  EXPECT_GE(elapsed, std::chrono::milliseconds(6 * kTickMs));
  for (const auto& line : transport.snapshot()) EXPECT_NE(line, key(busy) + " close -9");

  // The next datagram from the dropped address starts a new connection.
  size_t before = transport.snapshot().size();
  silent.sendRaw("again");
  ASSERT_TRUE(transport.waitFor(before + 2));
  std::vector<std::string> lines = transport.snapshot();
  bool renewed = false;
  // Late lines from the busy peer can be mixed in, so the new connection is searched for instead
  // of expected at a fixed position.
  for (size_t i = before; i < lines.size(); ++i) renewed = renewed || lines[i] == key(silent) + " new";
  EXPECT_TRUE(renewed);
}

TEST(UDPAcceptor, StartTwiceOrOnATakenPortFails) {
  OvixAsyncEventCtx loop;
  Transport transport;
  {
    // The loop thread is never started, as only binding is tested. A second Start fails while the
    // first holds, and works again after Stop. Leaving the block destroys the acceptor and frees
    // the port for the holder below.
    UDPAcceptor acceptor(loop.base(), &transport, 8165);
    ASSERT_EQ(acceptor.Start(), 0);
    EXPECT_EQ(acceptor.Start(), -1);
    acceptor.Stop();
    EXPECT_EQ(acceptor.Start(), 0);
  }
  // A socket holding the port without address reuse keeps the acceptor from binding it.
  int holder = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(8165);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  UDPAcceptor blocked(loop.base(), &transport, 8165);
  EXPECT_EQ(blocked.Start(), -1);
  close(holder);
}

}  // namespace
