// A media socket's input passes on real loopback sockets: what one pass may read, and which
// datagrams on the RTCP port decide where reports and NACKs go.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "core/media/common/input_budget.h"
#include "core/media/common/rtcp_event_hdr.h"
#include "core/media/common/rtp_session.h"
#include "core/media/common/udp_session.h"

namespace {

// Host order, as the Socket constructor and setAllowedPeer take it here; Socket applies htonl
// itself.
constexpr uint32_t kLoopback = 0x7F000001;

// Owns a non-blocking UDP descriptor bound to the given address. The port stays 0, so the system
// picks a free one and two sockets on the same address still differ by port.
class Socket {
 public:
  explicit Socket(uint32_t hostOrderIp = kLoopback) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(hostOrderIp);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  }
  ~Socket() { ::close(fd_); }
  // A copy would close the same descriptor twice.
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  void sendTo(uint16_t port, const std::vector<uint8_t>& bytes) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(kLoopback);
    to.sin_port = htons(port);
    // A failed ASSERT returns from sendTo only; the calling test runs on, though it is marked as
    // failed.
    ASSERT_EQ(::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
              static_cast<ssize_t>(bytes.size()));
  }
  // Datagrams waiting on a descriptor, read off it.
  static int drain(int fd) {
    // Counts by consuming, so a second call sees only what arrived since. The loop ends at the
    // first error, normally the one for an empty queue; an empty datagram returns 0 and is still
    // counted.
    int count = 0;
    uint8_t buffer[2048];
    while (::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT | MSG_TRUNC) >= 0) ++count;
    return count;
  }
  int drain() const { return drain(fd_); }

 private:
  int fd_;
};

// The length must be at least 4 for the bytes written here. Timestamp and SSRC stay zero.
std::vector<uint8_t> rtp(uint8_t payloadType, uint16_t seq, size_t length) {
  std::vector<uint8_t> p(length, 0);
  p[0] = 0x80;
  p[1] = payloadType;
  p[2] = static_cast<uint8_t>(seq >> 8);
  p[3] = static_cast<uint8_t>(seq);
  return p;
}

// The first argument is the pointer given at registration, here the test's counter, which
// therefore has to outlive the session.
int countPacket(void* delivered, const uint8_t*, uint32_t) {
  ++*static_cast<int*>(delivered);
  return 0;
}

// A media socket as the media session builds it, on a free port (pair, with RTCP).
UdpSession* mediaSocket(bool video, int rtcp) {
  // Steps by two, so RTP gets the even port and RTCP the odd one after it. A session that came up
  // without its RTCP half is destroyed and the next pair tried. The caller must pass the result to
  // destroySession; null means no port was free.
  for (uint16_t port = 47000; port < 60000; port = static_cast<uint16_t>(port + 2)) {
    UdpSession* udp = createUdpSession(nullptr, ACE_INET_Addr(port, static_cast<ACE_UINT32>(INADDR_LOOPBACK)),
                                       false, video, false, rtcp);
    if (udp && (rtcp == 0 || udp->hasRtcp())) return udp;
    if (udp) destroySession(nullptr, udp);
  }
  return nullptr;
}

TEST(UdpSessionInputTest, OnePassReadsAtMost92DatagramsOfAnyKind) {
  struct Case {
    const char* what;
    // 14 bytes are a 12-byte RTP header and 2 of payload. 1500 is the largest size delivered here;
    // 1501 is dropped.
    size_t length;
    uint32_t allowedPeer;
    int delivered;
  };
  // 100 datagrams wait; one pass takes 92 of them, whether they are used or dropped.
  const Case cases[] = {
      {"full-size datagrams", 1500, kLoopback, 92},
      {"tiny datagrams", 14, kLoopback, 92},
      {"datagrams from another host", 14, 0x7F000002, 0},
      {"oversized datagrams", 1501, kLoopback, 0},
  };
  for (const Case& c : cases) {
    UdpSession* udp = mediaSocket(false, 0);
    ASSERT_NE(udp, nullptr);
    int delivered = 0;
    registerRayloadType(udp, 37, &delivered, &countPacket, 10, 0);
    udp->setAllowedPeer(c.allowedPeer);
    Socket sender;
    // All 100 are queued before the single handle_input call, so the budget ends the pass and not
    // an empty socket.
    for (uint16_t seq = 0; seq < 100; ++seq) sender.sendTo(udp->localPort(), rtp(37, seq, c.length));
    udp->handle_input(udp->get_handle());
    EXPECT_EQ(delivered, c.delivered) << c.what;
    // 100 less 92 leaves 8 in every case, also where nothing was delivered: dropped datagrams use
    // up the budget too. The table holds 92 as a literal, so a change to kDatagrams has to be made
    // there as well.
    EXPECT_EQ(Socket::drain(udp->get_handle()), 100 - InputBudget::kDatagrams) << c.what;
    destroySession(nullptr, udp);
  }
}

TEST(UdpSessionInputTest, OnlyAnRtcpPacketTheModuleTakesMovesTheRtcpDestination) {
  // Version 2, type 201, length field 1: RTCP counts 32-bit words less one, so (1 + 1) * 4 matches
  // the 8 bytes.
  const std::vector<uint8_t> receiverReport = {0x80, 201, 0x00, 0x01, 0x12, 0x34, 0x56, 0x78};
  struct Case {
    const char* what;
    std::vector<uint8_t> datagram;
  };
  // Each datagram fails a different check. In the second, length 0x40 claims 65 words, 260 bytes,
  // but only 8 are there; in the third, the top bits of 0x40 give version 1.
  const Case cases[] = {
      {"sixteen bytes that are not RTCP", std::vector<uint8_t>(16, 0x41)},
      {"an RTCP type whose length runs past the datagram", {0x80, 200, 0x00, 0x40, 0, 0, 0, 1}},
      {"an RTCP type with the wrong version", {0x40, 201, 0x00, 0x01, 0x12, 0x34, 0x56, 0x78}},
  };
  for (const Case& c : cases) {
    UdpSession* udp = mediaSocket(true, 1);
    ASSERT_NE(udp, nullptr);
    // Sender and stranger both have this address, so the address check lets both through and only
    // the datagram's content can make the difference.
    udp->setAllowedPeer(kLoopback);
    registerRayloadType(udp, 96, nullptr, nullptr, 10, 0);
    udp->setMainPayloadType(96);
    const uint16_t rtcpPort = static_cast<uint16_t>(udp->localPort() + 1);
    RtcpEventHdr* rtcp = udp->rtcpHandler();

    Socket sender, stranger;
    // The valid report has to be handled first: it sets the destination that the stranger's
    // datagram must then fail to move.
    sender.sendTo(rtcpPort, receiverReport);
    rtcp->handle_input(rtcp->get_handle());
    ASSERT_TRUE(rtcp->hasPeer()) << c.what;
    stranger.sendTo(rtcpPort, c.datagram);
    rtcp->handle_input(rtcp->get_handle());

    EXPECT_GT(udp->SendRtcpPacket(receiverReport.data(), static_cast<uint32_t>(receiverReport.size())), 0)
        << c.what;
    // At least, not exactly: the report goes out in several copies, and the sender's queue may
    // hold other RTCP too.
    EXPECT_GE(sender.drain(), UdpSession::kRtcpCopies) << c.what;
    EXPECT_EQ(stranger.drain(), 0) << c.what;
    destroySession(nullptr, udp);
  }
}

}  // namespace
