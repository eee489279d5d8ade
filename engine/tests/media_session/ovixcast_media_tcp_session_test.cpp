// The TCP media session on a real reactor thread, fed by a real TCP peer on loopback.
#include "core/media/common/ovixcast_media_tcp_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../transport/transport_test_support.h"
#include "framework/io_thread.h"

namespace {

using cm::OvixCastMediaTcpSession;
using transport_test::eventually;
using transport_test::PeerSocket;
using transport_test::runOn;

struct Delivered {
  int kind;
  std::string packet;
};

std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// An RTP packet with sequence number, timestamp and SSRC in network order and a payload.
std::string rtp(uint16_t seq, uint32_t ts, uint32_t ssrc, const std::string& payload) {
  std::string p = {static_cast<char>(0x80), 96, static_cast<char>(seq >> 8), static_cast<char>(seq)};
  return p + be32(ts) + be32(ssrc) + payload;
}

std::string record(uint32_t kind, const std::string& packet) {
  return be32(kind) + be32(packet.size()) + packet;
}

struct MediaTcpSessionTest : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(io.start(true), 0);
    openSession();
  }
  // A port the system handed out may be taken by another test before we listen: try again.
  void openSession() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      openOnce();
      if (opened) return;
    }
  }
  void openOnce() {
    port = transport_test::freePort(SOCK_STREAM);
    runOn(io, [&] {
      if (session) session->close();
      got.clear();
      session = std::make_unique<OvixCastMediaTcpSession>(port, 0);
      session->setWhiteListIp("127.0.0.1");
      session->setDataCallback([this](int kind, unsigned char* packet, unsigned length) {
        got.push_back({kind, std::string(reinterpret_cast<char*>(packet), length)});
      });
      opened = session->open(&io);
    });
  }
  void TearDown() override {
    runOn(io, [&] {
      session->close();
      session.reset();
    });
    io.stop();
    io.join();
  }
  size_t delivered() {
    return runOn(io, [&] { return got.size(); });
  }
  int state() {
    return runOn(io, [&] { return session->state(); });
  }
  bool tick() {
    return runOn(io, [&] { return session->liveCheck(); });
  }
  bool connected(PeerSocket& peer) {
    return peer.connectTo(port) && eventually(io, [&] { return session->state() == 2; });
  }

  cm::IOThread io{"cm.iothread"};
  uint16_t port = 0;
  bool opened = false;
  std::unique_ptr<OvixCastMediaTcpSession> session;
  std::vector<Delivered> got;
};

TEST_F(MediaTcpSessionTest, RecordsAreCutAndTheirHeaderTurnedToHostOrder) {
  ASSERT_TRUE(opened);
  EXPECT_EQ(state(), 1);
  PeerSocket peer(SOCK_STREAM);
  ASSERT_TRUE(connected(peer));

  const std::string first = rtp(0x0102, 0x03040506, 0x0708090a, "payload-1");
  const std::string longest = rtp(7, 8, 9, std::string(2000 - 12, 'x'));
  // One byte per send for the first record, then two records in one send.
  for (char c : record(0, first)) peer.sendAll(std::string(1, c));
  peer.sendAll(record(1, rtp(2, 3, 4, "audio")) + record(0, longest));
  ASSERT_TRUE(eventually(io, [&] { return got.size() == 3; }));

  std::string host = first;
  uint16_t seq = 0x0102;
  uint32_t ts = 0x03040506, ssrc = 0x0708090a;
  std::memcpy(&host[2], &seq, 2);
  std::memcpy(&host[4], &ts, 4);
  std::memcpy(&host[8], &ssrc, 4);
  EXPECT_EQ(got[0].kind, 0);
  EXPECT_EQ(got[0].packet, host);
  EXPECT_EQ(got[1].kind, 1);
  EXPECT_EQ(got[1].packet.substr(12), "audio");
  EXPECT_EQ(got[2].packet.size(), 2000u);
}

TEST_F(MediaTcpSessionTest, RecordsShorterThanAnRtpHeaderAreDropped) {
  PeerSocket peer(SOCK_STREAM);
  ASSERT_TRUE(connected(peer));
  peer.sendAll(record(0, "short") + record(0, rtp(1, 2, 3, "after")));
  ASSERT_TRUE(eventually(io, [&] { return got.size() == 1; }));
  EXPECT_EQ(got[0].packet.substr(12), "after");
  EXPECT_EQ(state(), 2);
}

// The rest of a broken stream is ignored; a new connection from the sender starts a new one.
TEST_F(MediaTcpSessionTest, OversizedLengthBreaksTheStream) {
  struct Case {
    const char* what;
    uint32_t length;
  };
  for (const Case& c : {Case{"2001", 2001}, Case{"top bit set", 0x80000010u}}) {
    SCOPED_TRACE(c.what);
    openSession();
    PeerSocket peer(SOCK_STREAM);
    ASSERT_TRUE(connected(peer));
    peer.sendAll(be32(0) + be32(c.length) + std::string(100, 'z'));
    ASSERT_TRUE(eventually(io, [&] { return session->state() == 5; }));
    peer.sendAll(record(0, rtp(1, 2, 3, "late")));
    EXPECT_FALSE(tick());
    EXPECT_EQ(delivered(), 0u);
    PeerSocket again(SOCK_STREAM);
    ASSERT_TRUE(connected(again));
    again.sendAll(record(0, rtp(1, 2, 3, "fresh")));
    ASSERT_TRUE(eventually(io, [&] { return got.size() == 1; }));
    EXPECT_EQ(got[0].packet.substr(12), "fresh");
  }
}

TEST_F(MediaTcpSessionTest, OnlyTheSendersAddressIsAdopted) {
  PeerSocket stranger(SOCK_STREAM);
  sockaddr_in from = transport_test::loopbackAddress(0);
  from.sin_addr.s_addr = htonl(0x7f000002);  // 127.0.0.2
  ASSERT_EQ(::bind(stranger.fd(), reinterpret_cast<sockaddr*>(&from), sizeof(from)), 0);
  ASSERT_TRUE(stranger.connectTo(port));
  stranger.sendAll(record(0, rtp(1, 2, 3, "stranger")));
  // The stranger's connection is closed by the receiver.
  EXPECT_EQ(stranger.readBytes(1), "");
  EXPECT_EQ(state(), 1);

  PeerSocket sender(SOCK_STREAM);
  ASSERT_TRUE(connected(sender));
  sender.sendAll(record(0, rtp(1, 2, 3, "sender")));
  ASSERT_TRUE(eventually(io, [&] { return got.size() == 1; }));
  EXPECT_EQ(got[0].packet.substr(12), "sender");
}

TEST_F(MediaTcpSessionTest, ANewConnectionReplacesTheOldAndStartsANewRecordStream) {
  PeerSocket first(SOCK_STREAM);
  ASSERT_TRUE(connected(first));
  const std::string half = record(0, rtp(1, 2, 3, "cut-off"));
  first.sendAll(half.substr(0, 10));

  PeerSocket second(SOCK_STREAM);
  ASSERT_TRUE(second.connectTo(port));
  second.sendAll(record(1, rtp(4, 5, 6, "whole")));
  ASSERT_TRUE(eventually(io, [&] { return got.size() == 1; }));
  EXPECT_EQ(got[0].kind, 1);
  EXPECT_EQ(got[0].packet.substr(12), "whole");
  // The replaced connection was closed.
  EXPECT_EQ(first.readBytes(1), "");
}

TEST_F(MediaTcpSessionTest, LivenessTicks) {
  // Unconnected: the second tick gives up once, later ticks stay quiet.
  EXPECT_TRUE(tick());
  EXPECT_FALSE(tick());
  EXPECT_EQ(state(), 3);
  EXPECT_TRUE(tick());

  // Still listening: a late connection is adopted; its idle count goes on from before.
  PeerSocket peer(SOCK_STREAM);
  ASSERT_TRUE(connected(peer));
  peer.sendAll(record(0, rtp(1, 2, 3, "x")));
  ASSERT_TRUE(eventually(io, [&] { return got.size() == 1; }));
  EXPECT_TRUE(tick());  // also stops listening
  EXPECT_TRUE(tick());
  EXPECT_FALSE(tick());
  peer.sendAll(record(0, rtp(2, 3, 4, "y")));
  ASSERT_TRUE(eventually(io, [&] { return got.size() == 2; }));
  EXPECT_TRUE(tick());

  PeerSocket late(SOCK_STREAM);
  EXPECT_FALSE(late.connectTo(port));

  // The sender drops the connection: broken.
  peer.closeNow();
  ASSERT_TRUE(eventually(io, [&] { return session->state() == 5; }));
  EXPECT_FALSE(tick());
}

}  // namespace
