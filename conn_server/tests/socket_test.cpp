/*
 * Tests util::Socket against the real loopback interface, for both stream and datagram use.
 * Sockets are bound to port 0, so the system picks a free port and localPort reads it back; no
 * fixed port is needed. The tests also record the return codes callers rely on after a close and
 * for datagrams larger than the buffer.
 */
#include "framework/socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

namespace {

int localPort(const util::Socket& s) {
  sockaddr_in addr{};
  socklen_t len = sizeof(addr);
  getsockname(s.GetHandle(), reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

TEST(Socket, StreamSocketConnectsAcceptsAndExchangesBytesOnLoopback) {
  util::Socket listener(util::Socket::kStream);
  // A stream socket has no descriptor until it is bound or connected, whereas the datagram socket
  // further down is valid as soon as it is constructed.
  EXPECT_FALSE(listener.IsValid());
  ASSERT_TRUE(listener.Bind(0));
  EXPECT_TRUE(listener.IsValid());

  util::Socket client(util::Socket::kStream);
  // One thread can connect first and accept later because Bind also makes a stream socket listen,
  // and the system completes the connection while it waits in the queue.
  ASSERT_EQ(client.Connect("127.0.0.1", localPort(listener)), 0);
  util::Socket accepted(util::Socket::kStream);
  ASSERT_TRUE(listener.Accept(accepted));
  EXPECT_TRUE(accepted.IsValid());

  EXPECT_EQ(client.Send("hello", 5), 5);
  // The zeroed buffer supplies the NUL that EXPECT_STREQ needs, as only five bytes are received.
  char buf[16] = {};
  EXPECT_EQ(accepted.Recv(buf, sizeof(buf)), 5);
  EXPECT_STREQ(buf, "hello");

  std::string ip;
  unsigned short port = 0;
  ASSERT_TRUE(client.GetPeerAddress(ip, port));
  EXPECT_EQ(ip, "127.0.0.1");
  EXPECT_EQ(port, localPort(listener));
}

TEST(Socket, EveryCallFailsOnceClosed) {
  util::Socket s(util::Socket::kStream);
  s.Close();
  EXPECT_FALSE(s.IsValid());
  EXPECT_EQ(s.GetHandle(), -1);
  // Connect reports a closed socket as -2, unlike the other calls with their -1.
  EXPECT_EQ(s.Connect("127.0.0.1", 80), -2);
  EXPECT_EQ(s.Send("x", 1), -1);
  EXPECT_EQ(s.SetKeepAlive(), -1);
  EXPECT_FALSE(s.Bind(0));
  std::string ip;
  unsigned short port;
  EXPECT_FALSE(s.GetPeerAddress(ip, port));
}

TEST(Socket, DatagramReceiveReportsTheFullLengthOfAnOversizedDatagram) {
  util::Socket receiver(util::Socket::kDatagram);
  EXPECT_TRUE(receiver.IsValid());
  ASSERT_TRUE(receiver.Bind(0));
  util::Socket sender(util::Socket::kDatagram);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(localPort(receiver)));
  std::string big(3000, 'z');
  ASSERT_EQ(
      sender.SendTo(big.data(), static_cast<int>(big.size()), reinterpret_cast<sockaddr*>(&to), sizeof(to)),
      3000);
  char buf[100];
  sockaddr_in from{};
  int fromLen = sizeof(from);
  // The result can exceed the buffer: here 3000 for 100 bytes. A caller must compare it with the
  // buffer size before using it as a length. The address length is passed in as the capacity and
  // comes back as the size used.
  EXPECT_EQ(receiver.RecvFrom(buf, sizeof(buf), reinterpret_cast<sockaddr*>(&from), &fromLen), 3000);
  EXPECT_EQ(fromLen, static_cast<int>(sizeof(from)));
  EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
}

}  // namespace
